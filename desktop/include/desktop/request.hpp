// A command request from a page, as a host receives it (the request's path, content type and
// body), turned into what the application invokes: the command name and its payload. Every host
// that takes requests reads them here, so each reads them the same way.
#pragma once

#include <expected>
#include <string>
#include <string_view>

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

std::expected<CommandRequest, std::string> read_command_request(std::string_view path, std::string_view content_type,
                                                                std::string_view body);

}  // namespace desktop
