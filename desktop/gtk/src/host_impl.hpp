// The GTK host's own state, shared by its parts: the host (main loop, process control, dialogs),
// the schemes (assets and command requests), the windows and the tray.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/body_parts.hpp"
#include "desktop/gtk_host.hpp"
#include "desktop/request.hpp"
#include "single_instance.hpp"

namespace desktop {

struct HostWindow {
    WindowSpec definition;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool page_ready = false;
    bool page_requested = false;
    bool crashed = false;                     // its page's process died, and no page has loaded since
    std::vector<std::string> queued_scripts;  // events sent before the page could take them
    // Transparent by definition and on a composited screen: only then may areas the page leaves
    // clear show what lies behind the window (elsewhere they would be black).
    bool see_through = false;
    // The page has painted since it last (re)loaded: until then the window shows the theme's
    // first-frame colour, never black or the desktop.
    bool painted = false;
    unsigned page_generation = 0;  // counts loads and crashes, so a late answer of an old page is ignored
    std::vector<std::chrono::steady_clock::time_point> crashes;  // recent crashes of its page, for loop detection
    GdkRGBA background{};                                        // what the window paints under its view
    // The size last asked for (logical pixels): a window manager answers a resize later, and
    // centring needs the size the window is about to have.
    int asked_width = 0, asked_height = 0;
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
    // The theme setting last reported by a page ("light", "dark" or "system"), kept on disk for the
    // first frame of the next start.
    std::string theme_setting = "light";
    bool crash_loop_shown = false;
    std::vector<GtkWidget*> message_dialogs;  // open message dialogs, kept above the windows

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

    // gtk_host.cpp
    void create_context();
    // schemes.cpp: the application's scheme serves the assets, "ipc" takes command requests.
    void register_schemes();
    void handle_asset(WebKitURISchemeRequest* request);
    void handle_ipc(WebKitURISchemeRequest* request);
    // Command requests in the order they arrived; each is invoked once its body is read and
    // every one before it was.
    struct ArrivingCall {
        WebKitURISchemeRequest* request = nullptr;
        std::vector<std::pair<std::string, std::string>> cors;
        std::string window;
        std::optional<std::expected<CommandRequest, RequestRefusal>> read;
        bool part_stored = false;  // one part of a body still missing others: nothing to invoke yet
    };
    std::deque<std::shared_ptr<ArrivingCall>> arriving_calls;
    void invoke_arrived_calls();
    BodyPartJoiner body_parts;
    bool body_part_eviction_scheduled = false;
    void schedule_body_part_eviction();
    // windows.cpp
    void create_window(const WindowSpec& definition);
    void deliver_script(HostWindow& w, const std::string& script);
    void load_page(HostWindow& w);
    void watch_first_paint(HostWindow& w);
    void on_page_crashed(HostWindow& w, WebKitWebProcessTerminationReason reason);
    void reload_after_crash(HostWindow& w);
    void raise_kept_above();
    // window_theme.cpp
    void load_theme_setting();
    void set_theme_setting(const std::string& setting);
    bool dark_theme() const;
    void paint_background(HostWindow& w);
    void paint_native_background(HostWindow& w);
};

}  // namespace desktop
