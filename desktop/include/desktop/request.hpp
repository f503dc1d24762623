// A command request from a page, as a host receives it (the request's path, content type and
// body), turned into what the application invokes: the command name and its payload. Every host
// that takes requests reads them here, so each reads them the same way.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/invocation.hpp"

namespace desktop {

// "%xx" escapes decoded to their bytes; a "%" without two hexadecimal digits after it stays as is.
std::string percent_decode(std::string_view text);

// The command a request path names: the path without its leading "/", percent-decoded.
std::string command_from_path(std::string_view path);

struct CommandRequest {
    std::string command;
    Payload payload;
};

// Why a request was not taken: 413 for a body longer than the limit, else 400, with the text
// the caller sees (kInvalidBodyText for any unreadable body: the details are the log's).
struct RequestRefusal {
    int status = 400;
    std::string text;
};

// The body is JSON arguments only when the content type says exactly so; anything else is the
// bytes themselves. At most `limit` bytes are read.
std::expected<CommandRequest, RequestRefusal> read_command_request(std::string_view path, std::string_view content_type,
                                                                   const BodySource& body,
                                                                   std::size_t limit = kMaxBodyBytes);
std::expected<CommandRequest, RequestRefusal> read_command_request(std::string_view path, std::string_view content_type,
                                                                   std::string_view body);
// The same for a body that arrived in parts, joined in order; the parts are given up as they are
// read.
std::expected<CommandRequest, RequestRefusal> read_command_request(std::string_view path, std::string_view content_type,
                                                                   std::shared_ptr<std::vector<RawBody>> parts,
                                                                   std::size_t limit = kMaxBodyBytes);

}  // namespace desktop
