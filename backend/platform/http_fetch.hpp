// One HTTP GET through libcurl, the only one in the program: a fresh handle per request (no shared
// connections or cookies), the body handed over chunk by chunk as it arrives, the status line read
// for its reason phrase, the proxy environment variables honoured, redirects (when followed) only
// to http and https, and an optional extra CA file (the loopback stand-in of tests). The call
// blocks: run it on the blocking pool.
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
    std::optional<long> max_redirects{};  // when followed; libcurl's own limit when none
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

struct HttpError {
    std::string text;
    // The head of the final answer (not an interim one, not a redirect that was followed) when it
    // arrived whole: the failure came while its body was on the way.
    std::optional<HttpHead> head;
};

// The head of the answer, or the transfer's error. A transfer stopped by the sink's head answers
// that head; one stopped by the sink's body gives the error "stopped". A handle that refuses any
// of the request's options is never used.
std::expected<HttpHead, HttpError> http_get(const HttpGet& request, const HttpSink& sink);

// "404 Not Found" and friends, for status lines without a reason (HTTP/2).
std::string standard_reason_phrase(long status);

}  // namespace orvane_lib::platform
