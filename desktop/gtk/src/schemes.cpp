// The two URI schemes of the web context: the application's own scheme serves the embedded
// front end, and "ipc" turns a page's POST into an invocation of a command.
#include <libsoup/soup.h>

#include <chrono>
#include <variant>

#include "desktop/host_policy.hpp"
#include "desktop/request.hpp"
#include "gtk_internal.hpp"
#include "host_impl.hpp"

namespace desktop {
namespace {

// The request's body as a source for the reader. WebKit's body stream reads from memory the web
// process already handed over; GIO's own asynchronous reads of such a stream run on a thread too.
BodySource stream_source(GInputStream* stream) {
    return [stream](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
        if (!stream) return 0;
        GError* error = nullptr;
        const gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
        if (n >= 0) return static_cast<std::size_t>(n);
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return std::unexpected("request body could not be read: " + text);
    };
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
    if (auto refusal = command_request_refusal(host_window != nullptr, request_origin, origin(),
                                               webkit_uri_scheme_request_get_http_method(request))) {
        finish_request(request, {refusal->status, "text/plain; charset=utf-8", refusal->text, cors});
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* content_type = soup_message_headers_get_content_type(request_headers, nullptr);
    // A body of hundreds of megabytes takes seconds to read and parse: that happens on the
    // blocking pool, and the command is invoked from the main loop once its arguments exist.
    // Calls are invoked in the order they arrived (a page may send "listen" and then "unlisten"
    // without waiting), so a small call waits for a large one before it; windows and replies
    // never wait for the reading.
    auto call = std::make_shared<ArrivingCall>();
    call->request = request;
    call->cors = std::move(cors);
    call->window = host_window->definition.label;
    g_object_ref(request);
    arriving_calls.push_back(call);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    struct Body {
        std::string path;
        std::string content_type;
        GInputStream* stream;
        std::expected<std::optional<BodyPartHeader>, RequestRefusal> part;
    };
    auto body = std::make_shared<Body>(Body{path ? path : "", content_type ? content_type : "",
                                            webkit_uri_scheme_request_get_http_body(request),
                                            body_part_of_query(query_of_uri(uri ? uri : ""))});
    app->tasks().spawn_blocking([this, call, body] {
        auto read = std::make_shared<std::expected<CommandRequest, RequestRefusal>>();
        bool stored = false;
        if (!body->part) {
            *read = std::unexpected(body->part.error());
        } else if (!*body->part) {
            *read = read_command_request(body->path, body->content_type, stream_source(body->stream));
        } else {
            // One part of a long body: kept until the others arrive; the part that completes the
            // body has the whole of it read as one request.
            auto bytes = payload_from_source(stream_source(body->stream), false, body_parts.limits().part_bytes);
            if (!bytes) {
                *read = std::unexpected(bytes.error().too_large ? RequestRefusal{413, std::move(bytes.error().text)}
                                                                : RequestRefusal{400, std::string(kInvalidBodyText)});
            } else {
                auto outcome = body_parts.add(call->window, command_from_path(body->path), body->content_type,
                                              **body->part, std::get<RawBody>(std::move(bytes->body)),
                                              BodyPartJoiner::Clock::now());
                if (std::holds_alternative<BodyPartJoiner::Stored>(outcome)) {
                    stored = true;
                } else if (auto* refusal = std::get_if<RequestRefusal>(&outcome)) {
                    *read = std::unexpected(std::move(*refusal));
                } else {
                    auto& joined = std::get<BodyPartJoiner::Joined>(outcome);
                    *read = read_command_request(body->path, joined.content_type, std::move(joined.parts));
                }
            }
        }
        if (body->stream) g_object_unref(body->stream);
        owner->post_main([this, call, read, stored] {
            call->read = std::move(*read);
            call->part_stored = stored;
            if (stored) schedule_body_part_eviction();
            invoke_arrived_calls();
        });
    });
}

void GtkHost::Impl::schedule_body_part_eviction() {
    if (body_part_eviction_scheduled) return;
    body_part_eviction_scheduled = true;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(body_parts.limits().idle);
    owner->post_main_after(wait + std::chrono::seconds(1), [this] {
        body_part_eviction_scheduled = false;
        body_parts.evict_idle(BodyPartJoiner::Clock::now());
        if (body_parts.partial_bodies() > 0) schedule_body_part_eviction();
    });
}

void GtkHost::Impl::invoke_arrived_calls() {
    while (!arriving_calls.empty() && arriving_calls.front()->read) {
        auto call = std::move(arriving_calls.front());
        arriving_calls.pop_front();
        auto* request = call->request;
        auto& read = *call->read;
        if (call->part_stored) {
            finish_request(request, {202, "text/plain; charset=utf-8", "", call->cors});
            g_object_unref(request);
            continue;
        }
        if (!read) {
            finish_request(request, {read.error().status, "text/plain; charset=utf-8", read.error().text, call->cors});
            g_object_unref(request);
            continue;
        }
        ReplyHandle reply([this, request, cors = call->cors](Reply r) {
            owner->post_main([request, cors, r = std::move(r)] {
                if (r.ok) finish_request(request, {200, "application/json", r.json, cors});
                else finish_request(request, {400, "text/plain; charset=utf-8", r.error_text(), cors});
                g_object_unref(request);
            });
        });
        // Plugin prefix, access list and the command itself: all decided in App::invoke.
        app->invoke(Invocation{std::move(read->command), call->window, std::move(read->payload), reply});
    }
}

}  // namespace desktop
