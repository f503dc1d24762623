/*
 * Runs a blocking GET on a libcurl easy handle and splits URLs with libcurl's URL parser. During
 * the transfer libcurl passes header lines to on_header and body pieces to on_body, which share
 * one Transfer living on http_get's stack. The head is held back until the first body piece or the
 * end of the transfer, so the sink does not see interim answers or followed redirects. The refusal
 * flags then tell http_get whether the sink or the network ended the transfer.
 */
#include "backend/platform/http_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orvane_lib::platform {
namespace {

// Both public entry points that use libcurl call this first. call_once makes concurrent first
// callers wait until the initialisation has finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    // A part the URL does not contain is reported as an error code, which becomes nullopt here;
    // parse_url relies on that to detect a user or password.
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

// Serves a whole redirect chain: head, location and head_complete start over with each status
// line, while the sent and refused flags last for the entire request.
struct Transfer {
    const HttpSink* sink = nullptr;
    bool follow_redirects = false;
    HttpHead head{};
    bool location = false;
    // The blank line ending the head of an answer that is neither interim nor followed arrived.
    bool head_complete = false;
    bool head_sent = false;
    bool head_refused = false;
    bool body_refused = false;

    // Fills an empty reason in place, so a later read of head sees it too.
    const HttpHead& finished_head() {
        if (head.reason.empty()) head.reason = standard_reason_phrase(head.status);
        return head;
    }
    // Runs before each body chunk and once more after a successful transfer, which covers answers
    // without a body. Only the first call reaches the sink; later ones repeat its verdict. A sink
    // without a head callback accepts.
    bool send_head() {
        if (head_sent) return !head_refused;
        head_sent = true;
        head_refused = sink->head && !sink->head(finished_head());
        return !head_refused;
    }
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Header names are case-insensitive; `name` is given in lower case.
bool header_is(std::string_view line, std::string_view name) {
    // Also keeps line[i] in range in the loop below.
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char a = line[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != name[i]) return false;
    }
    return true;
}

// libcurl delivers one header line per call, not null-terminated. Returning anything but the full
// byte count would abort the transfer, so refusals are left to on_body.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer (after a 100 Continue or a followed redirect): the head starts over.
        transfer->head = {};
        transfer->location = false;
        transfer->head_complete = false;
        auto first = line.find(' ');
        if (first != std::string_view::npos) {
            auto rest = line.substr(first + 1);
            auto second = rest.find(' ');
            // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found". "HTTP/2 200"
            // followed by a space and the line end gives 200 and an empty reason, which
            // finished_head fills with "OK". The copy supplies the terminator strtol needs.
            transfer->head.status = std::strtol(std::string(rest.substr(0, second)).c_str(), nullptr, 10);
            if (second != std::string_view::npos) transfer->head.reason = std::string(trim(rest.substr(second + 1)));
        }
    } else if (header_is(line, "content-length:")) {
        // 15 is the length of "content-length:".
        transfer->head.content_length = std::string(trim(line.substr(15)));
    } else if (header_is(line, "location:")) {
        transfer->location = true;
    } else if (line == "\r\n" || line == "\n") {
        const long status = transfer->head.status;
        const bool interim = status >= 100 && status < 200;
        // A 3xx without a Location header, such as a plain 304, has nowhere to lead and counts as
        // a final answer even when redirects are followed.
        const bool followed = transfer->follow_redirects && status >= 300 && status < 400 && transfer->location;
        if (!interim && !followed) transfer->head_complete = true;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    // Returning 0 for a non-empty chunk makes libcurl end the transfer with a write error; the
    // flags in Transfer record that the sink asked for it.
    if (!transfer->send_head()) return 0;
    if (transfer->sink->body && !transfer->sink->body(std::string_view(data, size * count))) {
        transfer->body_refused = true;
        return 0;
    }
    return size * count;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
    global_init();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // c_str() would end at an embedded NUL, so only the text before it would be parsed; such input
    // is rejected instead.
    if (!url || text.find('\0') != std::string_view::npos) return std::nullopt;
    // The flag admits schemes libcurl cannot transfer, so callers have to check scheme themselves.
    // Text without a scheme fails.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    ParsedUrl parsed;
    parsed.scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
    parsed.host = url_part(url.get(), CURLUPART_HOST).value_or("");
    for (auto& c : parsed.host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    parsed.path = url_part(url.get(), CURLUPART_PATH).value_or("");
    parsed.has_user = url_part(url.get(), CURLUPART_USER).has_value();
    parsed.has_password = url_part(url.get(), CURLUPART_PASSWORD).has_value();
    return parsed;
}

std::expected<HttpHead, HttpError> http_get(const HttpGet& request, const HttpSink& sink) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(HttpError{"failed to create the HTTP client", {}});
    CURL* h = curl.get();
    Transfer transfer{.sink = &sink, .follow_redirects = request.follow_redirects};
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
    // libcurl keeps a pointer to the list rather than a copy, so this owner has to live until the
    // transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
    char error[CURL_ERROR_SIZE] = {};

    // Every option matters (time-outs above all): a handle that refuses one is not used.
    bool configured = true;
    // After the first refusal the remaining options are skipped. curl_easy_setopt is variadic and
    // converts nothing, so numbers must be passed as long, hence the 1L literals and the casts.
    const auto set = [&](CURLoption option, auto value) {
        configured = configured && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_USERAGENT, request.user_agent.c_str());
    set(CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    if (request.follow_redirects && request.max_redirects) set(CURLOPT_MAXREDIRS, *request.max_redirects);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A proxy's answer to CONNECT is not the head of the answer.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, static_cast<char*>(error));
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    if (request.connect_timeout) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    if (request.total_timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));
    // The two options work as a pair: the transfer fails once its speed stays below 1 byte per
    // second for the given number of seconds.
    if (request.stall_timeout) {
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout->count()));
    }
    if (request.ca_file) set(CURLOPT_CAINFO, request.ca_file->c_str());
    if (!configured) return std::unexpected(HttpError{"the HTTP client refused its settings", {}});

    // Blocks until the transfer ends and runs the callbacks on this thread, so Transfer needs no
    // lock.
    const CURLcode code = curl_easy_perform(h);
    // Comes before the look at code, since a refusal by the sink's head shows up there as a write
    // error although it counts as a normal answer.
    if (transfer.head_refused) return transfer.head;
    std::optional<HttpHead> final_head;
    // Running into the redirect limit leaves no final answer, so the last redirect's head is not
    // reported.
    if (transfer.head_complete && code != CURLE_TOO_MANY_REDIRECTS) final_head = transfer.finished_head();
    // Also precedes the check of code, so the caller gets the fixed text "stopped" instead of
    // libcurl's write error.
    if (transfer.body_refused) return std::unexpected(HttpError{"stopped", std::move(final_head)});
    if (code != CURLE_OK)
        return std::unexpected(
            HttpError{std::string(error[0] ? error : curl_easy_strerror(code)), std::move(final_head)});
    (void)transfer.send_head();
    // A refusal from the call above changes nothing: the transfer is already over and the head is
    // returned either way.
    return transfer.head;
}

// An unlisted status gives an empty string, so HttpHead::reason can still be empty after
// finished_head.
std::string standard_reason_phrase(long status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

}  // namespace orvane_lib::platform
