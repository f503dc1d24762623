// The two URI schemes of the web context: the application's own scheme serves the embedded
// front end, and "ipc" turns a page's POST into an invocation of a command.
#include <libsoup/soup.h>

#include <cstring>

#include "desktop/request.hpp"
#include "gtk_internal.hpp"
#include "host_impl.hpp"

namespace desktop {
namespace {

std::string read_stream(GInputStream* stream) {
    std::string out;
    if (!stream) return out;
    char buf[65536];
    for (;;) {
        GError* error = nullptr;
        gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, &error);
        if (n <= 0) {
            if (error) g_error_free(error);
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

void finish_request(WebKitURISchemeRequest* request, const SchemeResponse& r) {
    auto* bytes = g_bytes_new(r.body.data(), r.body.size());
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    if (!r.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : r.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    if (!r.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkHost::Impl*>(data)->handle_asset(request);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkHost::Impl*>(data)->handle_ipc(request);
}

}  // namespace

void GtkHost::Impl::register_schemes() {
    webkit_web_context_register_uri_scheme(context, options.scheme.c_str(), on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
}

void GtkHost::Impl::handle_asset(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    SchemeResponse r = options.serve_asset ? options.serve_asset(path ? path : "/")
                                           : SchemeResponse{404, "text/plain", "not found", {}};
    finish_request(request, r);
}

void GtkHost::Impl::handle_ipc(WebKitURISchemeRequest* request) {
    auto cors = std::vector<std::pair<std::string, std::string>>{{"Access-Control-Allow-Origin", origin()}};
    // Only our own pages in our own windows may call: other origins reach this handler too.
    auto* host_window = window_of_view(webkit_uri_scheme_request_get_web_view(request));
    auto* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* request_origin = request_headers ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
    if (!host_window || !request_origin || origin() != request_origin) {
        finish_request(request, {403, "text/plain; charset=utf-8", "forbidden", cors});
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::strcmp(method, "POST") != 0) {
        finish_request(request, {405, "text/plain; charset=utf-8", "method not allowed", cors});
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    GInputStream* body_stream = webkit_uri_scheme_request_get_http_body(request);
    std::string body = read_stream(body_stream);
    if (body_stream) g_object_unref(body_stream);
    const char* content_type = soup_message_headers_get_content_type(request_headers, nullptr);
    auto read = read_command_request(path ? path : "", content_type ? content_type : "", body);
    if (!read) {
        finish_request(request, {400, "text/plain; charset=utf-8", read.error(), cors});
        return;
    }
    std::string command = std::move(read->command);

    g_object_ref(request);
    ReplyHandle reply([this, request, cors](Reply r) {
        owner->post_main([request, cors, r = std::move(r)] {
            if (r.ok) finish_request(request, {200, "application/json", r.json, cors});
            else finish_request(request, {400, "text/plain; charset=utf-8", r.error_text(), cors});
            g_object_unref(request);
        });
    });
    // Plugin prefix, access list and the command itself: all decided in App::invoke.
    app->invoke(Invocation{command, host_window->definition.label, std::move(read->payload), reply});
}

}  // namespace desktop
