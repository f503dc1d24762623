#include "backend/platform/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orvane_lib::platform::http {

namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::size_t limit = 0;
    long status = 0;
    bool location = false;
    bool head_complete = false;   // the head of the answer that is not followed further arrived
    bool refused_status = false;  // a non-2xx answer whose body was not read
    bool too_large = false;
    std::string body;
    CURL* handle = nullptr;
};

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer: after a redirect, or after a 1xx interim answer.
        t->status = 0;
        t->location = false;
        t->head_complete = false;
        if (const auto space = line.find(' '); space != std::string_view::npos && line.size() >= space + 4) {
            long code = 0;
            for (std::size_t i = space + 1; i < space + 4; ++i) {
                if (line[i] < '0' || line[i] > '9') return size * count;
                code = code * 10 + (line[i] - '0');
            }
            t->status = code;
        }
    } else if (starts_with_ci(line, "location:")) {
        t->location = true;
    } else if (line == "\r\n" || line == "\n") {
        const bool interim = t->status >= 100 && t->status < 200;
        const bool followed = t->status >= 300 && t->status < 400 && t->location;
        if (!interim && !followed) t->head_complete = true;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    long code = 0;
    ::curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) {
        t->refused_status = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (n > t->limit - t->body.size()) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->body.append(data, n);
    return n;
}

struct HandleDeleter {
    void operator()(CURL* handle) const { ::curl_easy_cleanup(handle); }
};

}  // namespace

std::expected<Response, Error> get(std::string_view url, const ClientSettings& settings, std::size_t body_limit) {
    global_init_once();
    std::unique_ptr<CURL, HandleDeleter> handle(::curl_easy_init());
    if (!handle) return std::unexpected(Error{Failure::NoResponse, "curl_easy_init failed"});
    Transfer transfer;
    transfer.limit = body_limit;
    transfer.handle = handle.get();
    const std::string url_text(url);
    CURL* h = handle.get();
    // Every option matters (time-outs above all): a handle that refuses one is not used.
    const bool configured = ::curl_easy_setopt(h, CURLOPT_URL, url_text.c_str()) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent.c_str()) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_seconds) ==
                                CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_TIMEOUT, settings.total_timeout_seconds) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_MAXREDIRS, settings.max_redirects) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
                            ::curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    if (!configured) return std::unexpected(Error{Failure::NoResponse, "the HTTP client refused its settings"});

    const CURLcode rc = ::curl_easy_perform(h);
    if (transfer.too_large) return std::unexpected(Error{Failure::TooLarge, "body over the limit"});
    long status = 0;
    ::curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool success_status = status >= 200 && status <= 299;
    if (transfer.refused_status || (transfer.head_complete && !success_status)) return Response{status, {}};
    if (rc != CURLE_OK) {
        const bool cut = transfer.head_complete && rc != CURLE_TOO_MANY_REDIRECTS;
        return std::unexpected(Error{cut ? Failure::BodyCut : Failure::NoResponse, ::curl_easy_strerror(rc)});
    }
    if (!success_status) return Response{status, {}};
    return Response{status, std::move(transfer.body)};
}

}  // namespace orvane_lib::platform::http
