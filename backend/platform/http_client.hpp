// A whole answer kept in memory under a cap, on top of the one HTTP GET (http_fetch): redirects
// followed up to a limit, only to http and https. The call blocks: run it on the blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane_lib::platform::http {

struct ClientSettings {
    std::string user_agent;
    long connect_timeout_seconds = 0;
    long total_timeout_seconds = 0;  // from the start of connecting to the last byte of the body
    long max_redirects = 0;
};

struct Response {
    long status = 0;
    std::string body;  // read only for a 2xx status
};

enum class Failure {
    NoResponse,  // nothing answered: bad address, network, TLS, time-out or redirect limit before the head
    BodyCut,     // the head of a 2xx answer arrived, the body did not arrive whole
    TooLarge,    // the body went over the cap
};

struct Error {
    Failure kind = Failure::NoResponse;
    std::string detail;  // libcurl's text, for logs
};

std::expected<Response, Error> get(std::string_view url, const ClientSettings& settings, std::size_t body_limit);

}  // namespace orvane_lib::platform::http
