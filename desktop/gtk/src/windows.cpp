// The host's windows: a GTK window around one web view each, the page's bootstrap script, the
// navigation policy, and events queued until a page can take them.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <string_view>

#include "desktop/gtk_plugins.hpp"
#include "desktop/host_policy.hpp"
#include "desktop/logging.hpp"
#include "gtk_internal.hpp"
#include "host_impl.hpp"

namespace desktop {
namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* pair = static_cast<std::pair<GtkHost::Impl*, std::string>*>(data);
    auto* impl = pair->first;
    bool prevent = false;
    WindowEvent event{WindowEvent::Kind::CloseRequested, pair->second, false, &prevent};
    impl->app->window_event(event);
    return prevent ? TRUE : FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* impl = static_cast<GtkHost::Impl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* req = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(req);
    const auto navigation = navigation_of(type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, uri, impl->origin());
    if (navigation == Navigation::Load) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (navigation == Navigation::OpenOutside) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
            logger()->warn("failed to open {} outside: {}", uri, error ? error->message : "unknown error");
            if (error) g_error_free(error);
        }
    }
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<GtkHost::Impl*>(data);
    auto* w = impl->window_of_view(view);
    if (!w) return;
    if (event == WEBKIT_LOAD_STARTED) {
        w->page_ready = false;
        w->painted = false;
        ++w->page_generation;
        impl->paint_background(*w);
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    w->page_ready = true;
    if (w->crashed) {
        w->crashed = false;
        logger()->info("the page of window \"{}\" is back after a crash", w->definition.label);
    }
    auto scripts = std::move(w->queued_scripts);
    w->queued_scripts.clear();
    for (auto& s : scripts)
        webkit_web_view_evaluate_javascript(view, s.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    impl->watch_first_paint(*w);
}

// Paints the host's background under the view: the theme's first-frame colour until the page has
// painted, so a window never first appears black (without a compositor) or see-through.
gboolean on_window_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* w = static_cast<HostWindow*>(data);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    gdk_cairo_set_source_rgba(cr, &w->background);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was terminated";
    }
    return "ended";
}

// Whether the machine has a GPU render node this user may open. Without one, WebKit's accelerated
// compositing runs on Mesa's software rasteriser: a GL stack and its buffers in the program and in
// the web process, and a slower first frame than WebKit painting the page in software itself.
bool gpu_render_node_available() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0)
            return true;
    return false;
}

// Under automation the pages keep WebKit's own choice: a driver's pointer actions wait for
// presentation updates that a view painted without acceleration never reports.
WebKitHardwareAccelerationPolicy acceleration_policy(bool automation) {
    static const bool gpu = [] {
        const bool found = gpu_render_node_available();
        if (!found) logger()->info("no GPU render node: the pages are painted without hardware acceleration");
        return found;
    }();
    return gpu || automation ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                             : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

constexpr std::size_t kCrashLoopCount = 3;
constexpr auto kCrashLoopWindow = std::chrono::minutes(1);

}  // namespace

void GtkHost::Impl::load_page(HostWindow& w) {
    if (w.page_requested) return;
    w.page_requested = true;
    std::string url = origin() + "/" + w.definition.url;
    webkit_web_view_load_uri(w.view, url.c_str());
}

// The page has painted once two animation frames have run while the window is shown (a hidden
// view runs none). Asked after every load, and again when the window is shown; only a see-through
// window changes what it shows then.
void GtkHost::Impl::watch_first_paint(HostWindow& w) {
    if (!w.see_through || w.painted || !w.page_ready || !gtk_widget_get_mapped(w.window)) return;
    struct Watch {
        Impl* impl;
        std::string label;
        unsigned generation;
    };
    auto* watch = new Watch{this, w.definition.label, w.page_generation};
    // In a world of its own: the page's content security policy forbids evaluated code in its world
    // and would report every such call to the page as a violation.
    webkit_web_view_call_async_javascript_function(
        w.view, "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));", -1, nullptr,
        "quillmere-host", nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Watch> asked(static_cast<Watch*>(data));
            GError* error = nullptr;
            if (auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                    &error))
                g_object_unref(value);
            if (error) {
                logger()->debug("no paint seen in window \"{}\": {}", asked->label, error->message);
                g_error_free(error);
                return;  // the page went away meanwhile; its next load asks again
            }
            auto* shown = asked->impl->window(asked->label);
            if (!shown || shown->page_generation != asked->generation || shown->painted) return;
            shown->painted = true;
            logger()->debug("the page of window \"{}\" has painted", asked->label);
            asked->impl->paint_background(*shown);
        },
        watch);
}

// The page's process ended under the window. Its windows show the first-frame colour again, events
// queue until the reloaded page is ready, and the page reloads, unless it keeps crashing: then a
// native message says so instead of reloading for ever.
void GtkHost::Impl::on_page_crashed(HostWindow& w, WebKitWebProcessTerminationReason reason) {
    logger()->error("the web process of window \"{}\" {}", w.definition.label, termination_text(reason));
    w.page_ready = false;
    w.painted = false;
    w.crashed = true;
    ++w.page_generation;
    paint_background(w);
    if (exiting) return;
    // Each window counts the crashes of its own page (windows may share one process, so one crash
    // reaches several of them).
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(w.crashes, [&](auto t) { return now - t > kCrashLoopWindow; });
    w.crashes.push_back(now);
    if (crash_loop_shown) return;  // everything reloads when the message closes
    if (w.crashes.size() >= kCrashLoopCount) {
        crash_loop_shown = true;
        logger()->error("the web process keeps crashing; the pages are not reloaded until the message is closed");
        MessageDialog dialog{MessageDialog::Kind::Error, options.page_crash_title, options.page_crash_text};
        owner->show_message_dialog(dialog, [this] {
            crash_loop_shown = false;
            for (auto& [label, other] : windows) {
                other.crashes.clear();
                if (other.page_requested && !other.page_ready) reload_after_crash(other);
            }
        });
        return;
    }
    if (w.page_requested) reload_after_crash(w);
}

// The first window's page and any page on screen come back at once. A hidden later window reloads
// when it is next shown, as at start, so it costs no process until it is needed (after a crash
// WebKit gives each reloaded view a process of its own).
void GtkHost::Impl::reload_after_crash(HostWindow& w) {
    const bool first = !options.windows.empty() && w.definition.label == options.windows.front().label;
    if (first || gtk_widget_get_visible(w.window)) webkit_web_view_reload(w.view);
    else w.page_requested = false;
}

void GtkHost::Impl::create_window(const WindowSpec& definition) {
    HostWindow& w = windows[definition.label];
    w.definition = definition;
    auto* content = webkit_user_content_manager_new();
    auto script = bootstrap_script(definition.label, options.page_info);
    auto* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    // Later windows share the first window's web process: one process less to start and to keep.
    WebKitWebView* related = nullptr;
    for (auto& [other_label, other] : windows)
        if (other.view && other_label != definition.label) related = other.view;
    // Settings given at construction: the acceleration policy cannot change under a page once its
    // web process runs.
    auto* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", TRUE, "javascript-can-access-clipboard", TRUE, "hardware-acceleration-policy",
        acceleration_policy(options.automation), nullptr);
    // A related view takes its automation mode from the view it relates to; naming it again is an error.
    if (related)
        w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                              content, "settings", settings, nullptr));
    else
        w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w.window), definition.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w.window), definition.width, definition.height);
    w.asked_width = definition.width;
    w.asked_height = definition.height;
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
    // Without a compositor an alpha channel is not blended with the desktop but shows as black:
    // there a transparent window stays opaque and its page's clear corners show the theme colour.
    auto* screen = gtk_widget_get_screen(w.window);
    if (definition.transparent && gdk_screen_is_composited(screen)) {
        if (auto* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(w.window, visual);
            w.see_through = true;
        }
    }
    gtk_widget_set_app_paintable(w.window, TRUE);
    g_signal_connect(w.window, "draw", G_CALLBACK(on_window_draw), &w);
    paint_background(w);
    if (!options.icon_rgba.empty()) {
        auto* pixbuf = gdk_pixbuf_new_from_data(options.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                options.icon_size, options.icon_size, options.icon_size * 4, nullptr,
                                                nullptr);
        gtk_window_set_icon(GTK_WINDOW(w.window), pixbuf);
        g_object_unref(pixbuf);
    }
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    gtk_widget_show(GTK_WIDGET(w.view));

    auto* label_data = new std::pair<Impl*, std::string>(this, definition.label);
    g_signal_connect_data(
        w.window, "delete-event", G_CALLBACK(on_delete), label_data,
        [](gpointer d, GClosure*) { delete static_cast<std::pair<Impl*, std::string>*>(d); }, GConnectFlags(0));
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(w.view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
                         auto* impl = static_cast<Impl*>(data);
                         if (auto* crashed = impl->window_of_view(view)) impl->on_page_crashed(*crashed, reason);
                     }),
                     this);
    g_signal_connect(w.window, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         auto* impl = static_cast<Impl*>(data);
                         for (auto& [label, shown] : impl->windows)
                             if (shown.window == widget) impl->watch_first_paint(shown);
                         impl->raise_kept_above();
                     }),
                     this);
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
    paint_native_background(w);
    if (definition.visible) gtk_widget_show(w.window);
}

void GtkHost::Impl::deliver_script(HostWindow& w, const std::string& script) {
    if (!w.page_ready) {
        w.queued_scripts.push_back(script);
        return;
    }
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool GtkHost::show_window(const std::string& label) {
    auto* w = impl_->window(label);
    if (!w) return false;
    impl_->load_page(*w);
    gtk_widget_show(w->window);
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_window_present(GTK_WINDOW(w->window));
    impl_->raise_kept_above();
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

bool GtkHost::open_devtools(const std::string& label) {
    auto* w = impl_->window(label);
    if (!w) return false;
    webkit_web_inspector_show(webkit_web_view_get_inspector(w->view));
    return true;
}

std::expected<void, std::string> GtkHost::show_notification(const std::string& title, const std::string& body) {
    auto show = [title, body] {
        const char* name = g_get_application_name();
        return show_desktop_notification(name ? name : "Quillmere", title, body);
    };
    if (g_main_context_is_owner(g_main_context_default())) return show();
    // libnotify is not made for several threads: the main loop shows it while this caller waits.
    auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto answer = done->get_future();
    post_main([done, show] { done->set_value(show()); });
    return answer.get();
}

std::expected<void, std::string> GtkHost::create_window(const NewWindow& definition) {
    if (impl_->window(definition.label)) return std::unexpected("a window labelled " + definition.label + " exists");
    WindowSpec spec;
    spec.label = definition.label;
    spec.title = definition.title;
    spec.url = definition.url;
    spec.width = static_cast<int>(std::lround(definition.width));
    spec.height = static_cast<int>(std::lround(definition.height));
    spec.min_width = static_cast<int>(std::lround(definition.min_width));
    spec.min_height = static_cast<int>(std::lround(definition.min_height));
    impl_->create_window(spec);
    return {};
}

namespace {

int logical(double v) {
    if (!std::isfinite(v) || v < 0) return 0;
    return static_cast<int>(std::min(std::lround(v), 100000L));
}

// The scale between physical and GDK (logical) pixels of the monitor a window is on.
int window_scale(GtkWidget* window) { return std::max(1, gtk_widget_get_scale_factor(window)); }

}  // namespace

bool GtkHost::set_window_size(const std::string& label, double width, double height) {
    auto* w = impl_->window(label);
    if (!w) return false;
    w->asked_width = std::max(1, logical(width));
    w->asked_height = std::max(1, logical(height));
    // A window the user may not resize is still resized by the program: GTK pins a fixed window
    // to its first size unless it is resizable while the size changes.
    const bool fixed = !gtk_window_get_resizable(GTK_WINDOW(w->window));
    if (fixed) {
        gtk_window_set_resizable(GTK_WINDOW(w->window), TRUE);
        gtk_widget_set_size_request(w->window, w->asked_width, w->asked_height);
    }
    gtk_window_resize(GTK_WINDOW(w->window), w->asked_width, w->asked_height);
    if (fixed) gtk_window_set_resizable(GTK_WINDOW(w->window), FALSE);
    return true;
}

bool GtkHost::set_window_min_size(const std::string& label, double width, double height) {
    auto* w = impl_->window(label);
    if (!w) return false;
    GdkGeometry geometry{};
    geometry.min_width = logical(width);
    geometry.min_height = logical(height);
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    return true;
}

bool GtkHost::set_window_position(const std::string& label, int x, int y) {
    auto* w = impl_->window(label);
    if (!w) return false;
    const int scale = window_scale(w->window);
    gtk_window_move(GTK_WINDOW(w->window), x / scale, y / scale);
    return true;
}

bool GtkHost::center_window(const std::string& label) {
    auto* w = impl_->window(label);
    if (!w) return false;
    auto* display = gtk_widget_get_display(w->window);
    GdkMonitor* monitor = nullptr;
    if (auto* gdk = gtk_widget_get_window(w->window); gdk && gtk_widget_get_visible(w->window))
        monitor = gdk_display_get_monitor_at_window(display, gdk);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return false;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_move(GTK_WINDOW(w->window), area.x + (area.width - w->asked_width) / 2,
                    area.y + (area.height - w->asked_height) / 2);
    return true;
}

bool GtkHost::focus_window(const std::string& label) {
    auto* w = impl_->window(label);
    if (!w) return false;
    gtk_window_present(GTK_WINDOW(w->window));
    return true;
}

std::optional<bool> GtkHost::is_window_focused(const std::string& label) {
    auto* w = impl_->window(label);
    if (!w) return std::nullopt;
    return gtk_window_is_active(GTK_WINDOW(w->window)) != FALSE ||
           gtk_window_has_toplevel_focus(GTK_WINDOW(w->window)) != FALSE;
}

std::vector<MonitorInfo> GtkHost::monitors() {
    std::vector<MonitorInfo> out;
    auto* display = gdk_display_get_default();
    if (!display) return out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        auto* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        out.push_back(
            {area.x * scale, area.y * scale, area.width * scale, area.height * scale, static_cast<double>(scale)});
    }
    return out;
}

std::optional<std::pair<double, double>> GtkHost::cursor_position() {
    auto* display = gdk_display_get_default();
    // Wayland tells no client where the pointer is outside its own windows.
    if (!display || std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkWaylandDisplay") return std::nullopt;
    auto* seat = gdk_display_get_default_seat(display);
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    auto* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    return std::pair{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

std::expected<std::optional<ClipboardImage>, std::string> GtkHost::read_clipboard_image() {
    auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return std::unexpected(std::string("no clipboard"));
    if (!gtk_clipboard_wait_is_image_available(clipboard)) return std::optional<ClipboardImage>{};
    GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard);
    if (!pixbuf) return std::optional<ClipboardImage>{};
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf)
                                                       : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    g_object_unref(pixbuf);
    if (!rgba) return std::unexpected(std::string("the clipboard image cannot be converted"));
    ClipboardImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    image.rgba.reserve(std::size_t{image.width} * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        image.rgba.insert(image.rgba.end(), row, row + std::size_t{image.width} * 4);
    }
    g_object_unref(rgba);
    return std::optional<ClipboardImage>{std::move(image)};
}

GtkWidget* gtk_window_of(GtkHost::Impl& impl, const std::string& label) {
    auto* w = impl.window(label);
    return w ? w->window : nullptr;
}

}  // namespace desktop
