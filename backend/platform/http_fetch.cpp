#include "backend/platform/http_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orvane_lib::platform {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

struct Transfer {
    const HttpSink* sink;
    HttpHead head;
    bool head_sent = false;
    bool head_refused = false;
    bool body_refused = false;

    bool send_head() {
        if (head_sent) return !head_refused;
        head_sent = true;
        if (head.reason.empty()) head.reason = standard_reason_phrase(head.status);
        head_refused = sink->head && !sink->head(head);
        return !head_refused;
    }
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool iequals_prefix(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char a = line[i], b = name[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line (after a 100 Continue, say): the head starts over.
        transfer->head = {};
        auto first = line.find(' ');
        if (first != std::string_view::npos) {
            auto rest = line.substr(first + 1);
            auto second = rest.find(' ');
            transfer->head.status = std::strtol(std::string(rest.substr(0, second)).c_str(), nullptr, 10);
            if (second != std::string_view::npos) transfer->head.reason = std::string(trim(rest.substr(second + 1)));
        }
    } else if (iequals_prefix(line, "content-length:")) {
        transfer->head.content_length = std::string(trim(line.substr(15)));
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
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
    if (!url || text.find('\0') != std::string_view::npos) return std::nullopt;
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

std::expected<HttpHead, std::string> http_get(const HttpGet& request, const HttpSink& sink) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(std::string("failed to create the HTTP client"));
    CURL* h = curl.get();
    Transfer transfer{&sink, {}};
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (request.connect_timeout)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    if (request.total_timeout)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));
    if (request.stall_timeout) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout->count()));
    }
    if (request.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file->c_str());

    const CURLcode code = curl_easy_perform(h);
    if (transfer.head_refused) return transfer.head;
    if (transfer.body_refused) return std::unexpected(std::string("stopped"));
    if (code != CURLE_OK) return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(code)));
    if (!transfer.send_head()) return transfer.head;
    return transfer.head;
}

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
