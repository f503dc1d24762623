// The GTK host's own state, shared by its parts: the host (main loop, process control, dialogs),
// the schemes (assets and command requests), the windows and the tray.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/gtk_host.hpp"
#include "single_instance.hpp"

namespace desktop {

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

    // gtk_host.cpp
    void create_context();
    // schemes.cpp: the application's scheme serves the assets, "ipc" takes command requests.
    void register_schemes();
    void handle_asset(WebKitURISchemeRequest* request);
    void handle_ipc(WebKitURISchemeRequest* request);
    // windows.cpp
    void create_window(const WindowSpec& definition);
    void deliver_script(HostWindow& w, const std::string& script);
    void load_page(HostWindow& w);
};

}  // namespace desktop
