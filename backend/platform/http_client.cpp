/*
 * Collects one GET answer into a string by running http_get with two callbacks. The head callback
 * stops the transfer for a status outside 200 to 299, and the body callback appends chunks until
 * one would pass the limit. Afterwards the captured flag and the head kept in the error decide
 * which failure is reported.
 */
#include "backend/platform/http_client.hpp"

#include <chrono>
#include <optional>

#include "backend/platform/http_fetch.hpp"

namespace orvane_lib::platform::http {

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

std::optional<std::chrono::milliseconds> seconds_or_default(long seconds) {
    if (seconds <= 0) return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace

std::expected<Response, Error> get(std::string_view url, const ClientSettings& settings, std::size_t body_limit) {
    HttpGet request;
    request.url = std::string(url);
    request.user_agent = settings.user_agent;
    request.connect_timeout = seconds_or_default(settings.connect_timeout_seconds);
    request.total_timeout = seconds_or_default(settings.total_timeout_seconds);
    request.follow_redirects = true;
    request.max_redirects = settings.max_redirects;

    std::string body;
    bool too_large = false;
    HttpSink sink;
    sink.head = [](const HttpHead& head) { return is_success(head.status); };
    sink.body = [&](std::string_view chunk) {
        // body never exceeds body_limit, so the subtraction cannot wrap. With a limit of 10 and 8
        // bytes held, a chunk of 2 fits and one of 3 stops the transfer.
        if (chunk.size() > body_limit - body.size()) {
            too_large = true;
            return false;
        }
        body.append(chunk);
        return true;
    };
    auto head = http_get(request, sink);
    // Tested before head, because the refused chunk also makes http_get fail and would otherwise
    // be reported as BodyCut.
    if (too_large) return std::unexpected(Error{Failure::TooLarge, "body over the limit"});
    if (!head) {
        // A failing answer is final once its head is whole; its body was never wanted.
        const auto& arrived = head.error().head;
        if (arrived && !is_success(arrived->status)) return Response{arrived->status, {}};
        return std::unexpected(Error{arrived ? Failure::BodyCut : Failure::NoResponse, std::move(head.error().text)});
    }
    if (!is_success(head->status)) return Response{head->status, {}};
    return Response{head->status, std::move(body)};
}

}  // namespace orvane_lib::platform::http
