// One HTTP GET through libcurl for the self-update: the body handed over chunk by chunk as it
// arrives, the status line read for its reason phrase, the proxy environment variables honoured,
// and an optional extra CA file (the loopback stand-in of tests).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_lib::platform {

// The parts of an absolute URL that the trust rules look at, as libcurl parses it; the host is
// lower-cased (libcurl keeps the case it was given).
struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::string path;  // without query and fragment, escapes kept as written
    bool has_user = false;
    bool has_password = false;
};
std::optional<ParsedUrl> parse_url(std::string_view text);

struct HttpGet {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string user_agent;
    std::optional<std::chrono::milliseconds> connect_timeout{};
    std::optional<std::chrono::milliseconds> total_timeout{};
    // Fails the transfer when fewer than one byte arrives during this long.
    std::optional<std::chrono::seconds> stall_timeout{};
    bool follow_redirects = false;
    std::optional<std::string> ca_file{};
};

struct HttpHead {
    long status = 0;
    std::string reason;                         // of the status line; a standard one when it had none
    std::optional<std::string> content_length;  // the raw header value
};

struct HttpSink {
    // Once, when the head is complete and before any body chunk; false stops the transfer (the
    // body is not wanted). Not called when no answer arrived.
    std::function<bool(const HttpHead&)> head;
    // Each chunk of the body; false stops the transfer with the error set by the sink.
    std::function<bool(std::string_view)> body;
};

// The head of the answer, or the transfer's error text. A transfer stopped by the sink's head
// answers that head; one stopped by the sink's body gives the error "stopped".
std::expected<HttpHead, std::string> http_get(const HttpGet& request, const HttpSink& sink);

// "404 Not Found" and friends, for status lines without a reason (HTTP/2).
std::string standard_reason_phrase(long status);

}  // namespace orvane_lib::platform
