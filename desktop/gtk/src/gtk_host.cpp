// GTK3 + WebKitGTK host. Everything that touches GTK or WebKit runs on the main thread; work from
// other threads reaches it through post_main.
#include "desktop/gtk_host.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "desktop/logging.hpp"
#include "desktop/paths.hpp"
#include "gtk_internal.hpp"
#include "single_instance.hpp"

namespace desktop {

namespace {

auto logger() { return log::target("desktop::gtk"); }

std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            auto hex = [](char c) {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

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

// Declares the page's window and the desktop, and queues events until the bridge takes them.
std::string bootstrap_script(const std::string& label) {
    std::string quoted = Json(label).dump();
    return "(function(){if(window.__QUILLMERE__&&window.__QUILLMERE__.desktop)return;"
           "window.__QUILLMERE__={windowLabel:" +
           quoted +
           ",desktop:true,pending:[],onEvent:null,deliver:function(e,p){if(this.onEvent)this.onEvent(e,p);"
           "else this.pending.push([e,p]);}};})();";
}

}  // namespace

// ---- windows ---------------------------------------------------------------------------------

struct HostWindow {
    WindowSpec definition;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool page_ready = false;
    bool page_requested = false;
    std::vector<std::string> queued_scripts;  // events sent before the page could take them
};

struct GtkHost::Impl {
    GtkHost* owner = nullptr;
    GtkHostOptions options;
    std::unique_ptr<App> app;
    WebKitWebContext* context = nullptr;
    std::map<std::string, HostWindow> windows;
    int exit_code = 0;
    bool exiting = false;
    std::vector<std::string> argv;
    std::unique_ptr<SingleInstance> instance;
    AppIndicator* indicator = nullptr;

    std::string origin() const { return options.scheme + "://localhost"; }

    HostWindow* window_of_view(WebKitWebView* view) {
        for (auto& [label, w] : windows)
            if (w.view == view) return &w;
        return nullptr;
    }
    HostWindow* window(const std::string& label) {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : &it->second;
    }

    void create_context();
    void create_window(const WindowSpec& definition);
    void handle_asset(WebKitURISchemeRequest* request);
    void handle_ipc(WebKitURISchemeRequest* request);
    void deliver_script(HostWindow& w, const std::string& script);
    void load_page(HostWindow& w) {
        if (w.page_requested) return;
        w.page_requested = true;
        std::string url = origin() + "/" + w.definition.url;
        webkit_web_view_load_uri(w.view, url.c_str());
    }
};

static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkHost::Impl*>(data)->handle_asset(request);
}

static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkHost::Impl*>(data)->handle_ipc(request);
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
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string command = percent_decode(raw_path && raw_path[0] == '/' ? raw_path + 1 : (raw_path ? raw_path : ""));
    GInputStream* body_stream = webkit_uri_scheme_request_get_http_body(request);
    std::string body = read_stream(body_stream);
    if (body_stream) g_object_unref(body_stream);
    const char* content_type = soup_message_headers_get_content_type(request_headers, nullptr);

    auto payload = payload_from_body(body, content_type && std::string_view(content_type) == "application/json");
    if (!payload) {
        finish_request(request, {400, "text/plain; charset=utf-8", std::string(kInvalidBodyText), cors});
        return;
    }

    g_object_ref(request);
    ReplyHandle reply([this, request, cors](Reply r) {
        owner->post_main([request, cors, r = std::move(r)] {
            if (r.ok) finish_request(request, {200, "application/json", r.json, cors});
            else finish_request(request, {400, "text/plain; charset=utf-8", r.error_text(), cors});
            g_object_unref(request);
        });
    });
    app->invoke(Invocation{command, host_window->definition.label, std::move(*payload), reply});
}

void GtkHost::Impl::create_context() {
    auto data_dir = paths::app_data_dir(options.identifier);
    std::string base = data_dir ? (*data_dir / "webview").string() : std::string();
    auto* manager = webkit_website_data_manager_new("base-data-directory", base.empty() ? nullptr : base.c_str(),
                                                     "base-cache-directory", base.empty() ? nullptr : base.c_str(),
                                                     nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, options.scheme.c_str(), on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             auto* self = static_cast<Impl*>(data);
                             auto* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, self->options.name.c_str());
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                                  auto* impl = static_cast<Impl*>(d);
                                                  auto* main = impl->window("main");
                                                  return main ? main->view : nullptr;
                                              }),
                                              self);
                         }),
                         this);
    }
}

static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* pair = static_cast<std::pair<GtkHost::Impl*, std::string>*>(data);
    auto* impl = pair->first;
    bool prevent = false;
    WindowEvent event{WindowEvent::Kind::CloseRequested, pair->second, false, &prevent};
    impl->app->window_event(event);
    return prevent ? TRUE : FALSE;
}

static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* impl = static_cast<GtkHost::Impl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* req = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(req);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(impl->origin() + "/")) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:")) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
            logger()->warn("failed to open {} outside: {}", uri, error ? error->message : "unknown error");
            if (error) g_error_free(error);
        }
    }
    return TRUE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<GtkHost::Impl*>(data);
    auto* w = impl->window_of_view(view);
    if (!w) return;
    if (event == WEBKIT_LOAD_STARTED) w->page_ready = false;
    if (event != WEBKIT_LOAD_FINISHED) return;
    w->page_ready = true;
    auto scripts = std::move(w->queued_scripts);
    w->queued_scripts.clear();
    for (auto& s : scripts) webkit_web_view_evaluate_javascript(view, s.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkHost::Impl::create_window(const WindowSpec& definition) {
    HostWindow& w = windows[definition.label];
    w.definition = definition;
    auto* content = webkit_user_content_manager_new();
    auto script = bootstrap_script(definition.label);
    auto* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    // Later windows share the first window's web process: one process less to start and to keep.
    WebKitWebView* related = nullptr;
    for (auto& [other_label, other] : windows)
        if (other.view && other_label != definition.label) related = other.view;
    if (related)
        w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                              "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    else
        w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(content);
    auto* settings = webkit_web_view_get_settings(w.view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w.window), definition.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w.window), definition.width, definition.height);
    if (definition.min_width > 0 || definition.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = definition.min_width;
        geometry.min_height = definition.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(w.window), definition.resizable);
    gtk_window_set_decorated(GTK_WINDOW(w.window), definition.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(w.window), definition.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window), definition.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), TRUE);
    if (definition.center) gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);
    if (definition.transparent) {
        auto* screen = gtk_widget_get_screen(w.window);
        if (auto* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w.window, visual);
        gtk_widget_set_app_paintable(w.window, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w.view, &clear);
    }
    if (!options.icon_rgba.empty()) {
        auto* pixbuf = gdk_pixbuf_new_from_data(options.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, options.icon_size,
                                                options.icon_size, options.icon_size * 4, nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(w.window), pixbuf);
        g_object_unref(pixbuf);
    }
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    gtk_widget_show(GTK_WIDGET(w.view));

    auto* label_data = new std::pair<Impl*, std::string>(this, definition.label);
    g_signal_connect_data(w.window, "delete-event", G_CALLBACK(on_delete), label_data,
                          [](gpointer d, GClosure*) { delete static_cast<std::pair<Impl*, std::string>*>(d); },
                          GConnectFlags(0));
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), this);
    if (options.automation) {
        // The driver closes its browsing context through the view; the window must go with it.
        g_signal_connect(w.view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                             gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
                         }),
                         nullptr);
    }
    // The first window's page loads at once; the others a moment later, so that they do not
    // compete with the page the user is waiting for. Showing a window loads its page first.
    if (windows.size() == 1) {
        load_page(w);
    } else {
        std::string label = definition.label;
        owner->post_main_after(std::chrono::milliseconds(1500), [this, label] {
            if (auto* later = window(label)) load_page(*later);
        });
    }
    gtk_widget_realize(w.window);
    if (definition.visible) gtk_widget_show(w.window);
}

void GtkHost::Impl::deliver_script(HostWindow& w, const std::string& script) {
    if (!w.page_ready) {
        w.queued_scripts.push_back(script);
        return;
    }
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---- GtkHost ---------------------------------------------------------------------------------

GtkHost::GtkHost(GtkHostOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->options = std::move(options);
}

GtkHost::~GtkHost() {
    if (impl_->app) impl_->app->tasks().wait_idle();
}

int GtkHost::run(int argc, char** argv, Builder&& builder) {
    for (int i = 0; i < argc; ++i) impl_->argv.emplace_back(argv[i]);
    auto instance = SingleInstance::acquire(impl_->options.identifier);
    if (instance && !instance->primary()) {
        instance->notify_primary();
        return 0;
    }
    if (instance) impl_->instance = std::make_unique<SingleInstance>(std::move(*instance));
    else logger()->warn("single instance check unavailable: {}", instance.error());

    gtk_init(&argc, &argv);
    for (auto& plugin : make_core_plugins(*this, *impl_)) builder.plugin(std::move(plugin));
    auto app = builder.build(*this);
    if (!app) {
        std::fprintf(stderr, "error while building %s: %s\n", impl_->options.name.c_str(), app.error().c_str());
        return 101;
    }
    impl_->app = std::move(*app);
    if (impl_->instance) {
        impl_->instance->listen([this] {
            if (impl_->options.on_second_instance) impl_->options.on_second_instance(*impl_->app);
        });
    }
    impl_->create_context();
    for (const auto& definition : impl_->options.windows) impl_->create_window(definition);

    auto setup = impl_->app->run_setup();
    if (!setup) {
        std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
        return 101;
    }
    impl_->app->run_event(RunEvent::Ready);
    if (!impl_->exiting) gtk_main();
    impl_->app->run_event(RunEvent::Exit);
    return impl_->exit_code;
}

void GtkHost::post_main(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkHost::post_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkHost::emit(const std::optional<std::string>& label, const std::string& event, const std::string& payload_json) {
    std::string script = "window.__QUILLMERE__&&window.__QUILLMERE__.deliver(" + Json(event).dump() + "," +
                         (payload_json.empty() ? std::string("null") : payload_json) + ");";
    post_main([this, label, script] {
        for (auto& [name, w] : impl_->windows)
            if (!label || *label == name) impl_->deliver_script(w, script);
    });
}

void GtkHost::exit(int code) {
    post_main([this, code] {
        if (impl_->exiting) return;
        impl_->exiting = true;
        impl_->exit_code = code;
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

void GtkHost::restart() {
    // The new process takes over the instance lock: every descriptor is closed on exec.
    std::vector<char*> args;
    for (auto& a : impl_->argv) args.push_back(a.data());
    args.push_back(nullptr);
    impl_->instance.reset();
    ::execv("/proc/self/exe", args.data());
    logger()->error("restart failed: {}", std::strerror(errno));
}

void GtkHost::show_message_dialog(const MessageDialog& dialog, std::function<void()> on_closed) {
    post_main([dialog, on_closed = std::move(on_closed)]() mutable {
        GtkMessageType type = dialog.kind == MessageDialog::Kind::Error     ? GTK_MESSAGE_ERROR
                              : dialog.kind == MessageDialog::Kind::Warning ? GTK_MESSAGE_WARNING
                                                                            : GTK_MESSAGE_INFO;
        auto* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", dialog.text.c_str());
        gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
        auto* callback = new std::function<void()>(std::move(on_closed));
        g_signal_connect_data(widget, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                                  gtk_widget_destroy(GTK_WIDGET(d));
                                  (*static_cast<std::function<void()>*>(data))();
                              }),
                              callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                              GConnectFlags(0));
        gtk_widget_show_all(widget);
    });
}

bool GtkHost::show_window(const std::string& label) {
    auto* w = impl_->window(label);
    if (!w) return false;
    impl_->load_page(*w);
    gtk_widget_show(w->window);
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_window_present(GTK_WINDOW(w->window));
    return true;
}

bool GtkHost::hide_window(const std::string& label) {
    auto* w = impl_->window(label);
    if (!w) return false;
    gtk_widget_hide(w->window);
    return true;
}

std::optional<bool> GtkHost::is_window_visible(const std::string& label) {
    auto* w = impl_->window(label);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(w->window) != FALSE;
}

std::expected<std::vector<std::shared_ptr<TrayMenuItem>>, std::string> GtkHost::create_tray(const TraySpec& definition) {
    auto* menu = gtk_menu_new();
    std::vector<std::shared_ptr<TrayMenuItem>> items;
    auto* handler = new std::function<void(const std::string&)>(
        [this, on_menu = definition.on_menu](const std::string& id) { if (on_menu) on_menu(*impl_->app, id); });
    for (const auto& entry : definition.menu) {
        GtkWidget* widget = entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.label.c_str());
        if (!entry.separator) {
            g_object_set_data_full(G_OBJECT(widget), "item-id", g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                                 auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "item-id"));
                                 (*static_cast<std::function<void(const std::string&)>*>(data))(id ? id : "");
                             }),
                             handler);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        items.push_back(std::make_shared<TrayItem>(entry.id, entry.separator ? nullptr : widget));
    }
    gtk_widget_show_all(menu);

    // The indicator takes its icon from a theme folder: the application icon is written there.
    std::string icon_name = impl_->options.identifier + "-tray";
    std::filesystem::path icon_dir;
    if (!impl_->options.icon_rgba.empty()) {
        const char* runtime = g_get_user_runtime_dir();
        icon_dir = std::filesystem::path(runtime ? runtime : "/tmp") / impl_->options.identifier / "icons";
        std::error_code ec;
        std::filesystem::create_directories(icon_dir, ec);
        int size = impl_->options.icon_size;
        auto* pixbuf = gdk_pixbuf_new_from_data(impl_->options.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size,
                                                size * 4, nullptr, nullptr);
        gdk_pixbuf_save(pixbuf, (icon_dir / (icon_name + ".png")).c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
    }
    auto* indicator = app_indicator_new(impl_->options.identifier.c_str(), icon_name.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return std::unexpected(std::string("failed to create the tray icon"));
    if (!icon_dir.empty()) app_indicator_set_icon_theme_path(indicator, icon_dir.c_str());
    app_indicator_set_icon_full(indicator, icon_name.c_str(), definition.tooltip.c_str());
    app_indicator_set_title(indicator, definition.tooltip.c_str());
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    impl_->indicator = indicator;
    return items;
}

const std::string& impl_version(GtkHost::Impl& impl) { return impl.options.version; }
const std::string& impl_name(GtkHost::Impl& impl) { return impl.options.name; }
const std::string& impl_identifier(GtkHost::Impl& impl) { return impl.options.identifier; }

GtkWidget* gtk_window_of(GtkHost::Impl& impl, const std::string& label) {
    auto* w = impl.window(label);
    return w ? w->window : nullptr;
}

}  // namespace desktop
