// GTK3 + WebKitGTK host. Everything that touches GTK or WebKit runs on the main thread; work from
// other threads reaches it through post_main. This file holds the host itself (start, main loop,
// process control, dialogs); the schemes, windows and tray have files of their own.
#include "desktop/gtk_host.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "desktop/logging.hpp"
#include "desktop/paths.hpp"
#include "gtk_internal.hpp"
#include "host_impl.hpp"
#include "tray_host.hpp"

namespace desktop {

namespace {

// Under automation only: a tick every 10 ms that logs whenever the main loop was held well past
// it, so a driver can see how long any work kept windows and replies waiting.
void watch_main_loop() {
    static constexpr auto kTick = std::chrono::milliseconds(10);
    static constexpr auto kWorthLogging = std::chrono::milliseconds(20);
    auto* last = new std::chrono::steady_clock::time_point(std::chrono::steady_clock::now());
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kTick.count()),
        +[](gpointer data) -> gboolean {
            auto* previous = static_cast<std::chrono::steady_clock::time_point*>(data);
            const auto now = std::chrono::steady_clock::now();
            const auto held = now - *previous - kTick;
            if (held > kWorthLogging)
                logger()->info("main loop held for {} ms",
                               std::chrono::duration_cast<std::chrono::milliseconds>(held).count());
            *previous = now;
            return G_SOURCE_CONTINUE;
        },
        last, +[](gpointer data) { delete static_cast<std::chrono::steady_clock::time_point*>(data); });
}

}  // namespace

void GtkHost::Impl::create_context() {
    auto data_dir = paths::app_data_dir(options.identifier);
    std::string base = data_dir ? (*data_dir / "webview").string() : std::string();
    auto* manager = webkit_website_data_manager_new("base-data-directory", base.empty() ? nullptr : base.c_str(),
                                                    "base-cache-directory", base.empty() ? nullptr : base.c_str(),
                                                    nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    register_schemes();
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

std::expected<void, std::string> open_display(int& argc, char**& argv) {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && v[0] != '\0' ? v : nullptr;
    };
    const char* x11 = set("DISPLAY");
    const char* wayland = set("WAYLAND_DISPLAY");
    if (!x11 && !wayland)
        return std::unexpected(
            std::string("no display: neither DISPLAY nor WAYLAND_DISPLAY is set; start it from a graphical session"));
    if (!gtk_init_check(&argc, &argv)) {
        std::string named = x11 ? fmt::format("DISPLAY={}", x11) : std::string();
        if (wayland) named += fmt::format("{}WAYLAND_DISPLAY={}", named.empty() ? "" : ", ", wayland);
        return std::unexpected(fmt::format("cannot open the display ({})", named));
    }
    return {};
}

GtkHost::GtkHost(GtkHostOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->options = std::move(options);
}

GtkHost::~GtkHost() {
    if (!impl_->app) return;
    impl_->app->tasks().request_stop();
    // Own threads may wait for work posted to the main loop, which no longer runs: run it here.
    while (!impl_->app->tasks().wait_threads(std::chrono::milliseconds(10)))
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    impl_->app->tasks().wait_idle();
}

int GtkHost::run(int argc, char** argv, Builder&& builder) {
    for (int i = 0; i < argc; ++i) impl_->argv.emplace_back(argv[i]);
    auto instance = SingleInstance::acquire(impl_->options.identifier);
    if (instance && !instance->primary()) {
        instance->notify_primary();
        return 0;
    }
    if (instance) impl_->instance = std::make_unique<SingleInstance>(std::move(*instance));
    else logger()->warn("running without single instance: {}", instance.error());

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
    impl_->load_theme_setting();
    // Where no panel draws tray icons the page offers its own way to the settings the tray opens.
    impl_->options.page_info.emplace_back("trayHost", status_notifier_host_answers() ? "true" : "false");
    for (const auto& definition : impl_->options.windows) impl_->create_window(definition);

    auto setup = impl_->app->run_setup();
    if (!setup) {
        std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
        return 101;
    }
    impl_->app->run_event(RunEvent::Ready);
    if (impl_->options.automation) watch_main_loop();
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
    // Inside an AppImage the running program sits in the image's mount: start the image file
    // again, which a self-update may just have replaced with the new version.
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && appimage[0] == '/') ::execv(appimage, args.data());
    ::execv("/proc/self/exe", args.data());
    logger()->error("restart failed: {}", std::strerror(errno));
}

// A message belongs to the first window (the application's main one) and stays above it until it
// is closed, even when that window is shown later. A window manager keeps it there from the
// transient and keep-above hints; without one, showing a window raises the open messages again.
void GtkHost::show_message_dialog(const MessageDialog& dialog, std::function<void()> on_closed) {
    post_main([this, dialog, on_closed = std::move(on_closed)]() mutable {
        GtkMessageType type = dialog.kind == MessageDialog::Kind::Error     ? GTK_MESSAGE_ERROR
                              : dialog.kind == MessageDialog::Kind::Warning ? GTK_MESSAGE_WARNING
                                                                            : GTK_MESSAGE_INFO;
        GtkWindow* parent = nullptr;
        if (!impl_->options.windows.empty())
            if (auto* first = impl_->window(impl_->options.windows.front().label)) parent = GTK_WINDOW(first->window);
        auto* widget = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                              dialog.text.c_str());
        gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
        gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
        // Centred on the screen: the parent may not be shown yet, and may never be.
        gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
        impl_->message_dialogs.push_back(widget);
        struct Closing {
            Impl* impl;
            std::function<void()> on_closed;
        };
        auto* closing = new Closing{impl_.get(), std::move(on_closed)};
        g_signal_connect_data(
            widget, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                auto* c = static_cast<Closing*>(data);
                std::erase(c->impl->message_dialogs, GTK_WIDGET(d));
                gtk_widget_destroy(GTK_WIDGET(d));
                c->on_closed();
            }),
            closing, [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, GConnectFlags(0));
        gtk_widget_show_all(widget);
    });
}

// Without a window manager nothing keeps a window above the others: the newest mapped one covers
// them. Showing a window therefore raises the always-on-top windows again, and the open messages
// above everything (they also take the keyboard, being modal).
void GtkHost::Impl::raise_kept_above() {
    for (auto& [label, w] : windows)
        if (w.definition.always_on_top && gtk_widget_get_visible(w.window))
            if (auto* gdk = gtk_widget_get_window(w.window)) gdk_window_raise(gdk);
    for (auto* dialog : message_dialogs) gtk_window_present(GTK_WINDOW(dialog));
}

const std::string& impl_version(GtkHost::Impl& impl) { return impl.options.version; }
const std::string& impl_name(GtkHost::Impl& impl) { return impl.options.name; }
const std::string& impl_identifier(GtkHost::Impl& impl) { return impl.options.identifier; }

}  // namespace desktop
