#include "backend/lib/windows.hpp"

#include "backend/commands/capture/quick_import.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::lib {
namespace {

constexpr const char* kCaptureLabel = "截图导入技能";
constexpr const char* kLinkLabel = "链接导入技能";

template <class ItemState>
void refresh_item(desktop::App& app, const char* label, const std::optional<std::string>& shortcut, const char* what) {
    auto state = app.try_state<ItemState>();
    if (!state || !state->item) return;
    std::string text = shortcut ? std::string(label) + "  " + *shortcut : std::string(label);
    if (auto r = state->item->set_text(text); !r)
        desktop::log::target("orvane_lib")->warn("failed to update tray {} shortcut: {}", what, r.error());
}

}  // namespace

std::vector<desktop::TrayMenuEntry> tray_menu_entries() {
    return {
        {"show", "打开应用"},        {"capture", kCaptureLabel}, {"link", kLinkLabel}, {"", "", true},
        {"preferences", "偏好设置"}, {"feedback", "意见反馈"},   {"", "", true},       {"quit", "退出"},
    };
}

void handle_window_event(desktop::App& app, desktop::WindowEvent& event) {
    if (event.kind != desktop::WindowEvent::Kind::CloseRequested) return;
    if (event.prevent_close) *event.prevent_close = true;
    if (event.label == "quick-import") app.emit_to("quick-import", "quick-import://window-hidden", "null");
    app.runtime().hide_window(event.label);
}

void show_main_window(desktop::App& app) { app.runtime().show_window("main"); }

void focus_on_second_instance(desktop::App& app) { show_main_window(app); }

void handle_tray_menu_event(desktop::App& app, const std::string& id) {
    if (id == "show") {
        show_main_window(app);
    } else if (id == "capture") {
        // Screen capture belongs to the capture window, which this build does not have yet.
        desktop::log::target("orvane_lib")->warn("screen capture is not available in this build");
    } else if (id == "link") {
        commands::capture::open_link_input(app);
    } else if (id == "preferences") {
        show_main_window(app);
        app.emit_to("main", "tray://action", "\"preferences\"");
    } else if (id == "feedback") {
        app.emit_to("main", "tray://action", "\"feedback\"");
    } else if (id == "quit") {
        app.exit(0);
    }
}

void refresh_tray_link_item_text(desktop::App& app, const std::optional<std::string>& shortcut) {
    refresh_item<TrayLinkItem>(app, kLinkLabel, shortcut, "link");
}

void refresh_tray_capture_item_text(desktop::App& app, const std::optional<std::string>& shortcut) {
    refresh_item<TrayCaptureItem>(app, kCaptureLabel, shortcut, "capture");
}

}  // namespace orvane_lib::lib
