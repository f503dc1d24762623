/*
 * Turns close requests, a second launch and tray choices into calls on the window runtime and the
 * capture commands. The ids in the tray entries are the strings the tray handler compares against,
 * so both must change together; an id the handler does not know falls through without effect.
 */
#include "backend/lib/windows.hpp"

#include "backend/capture/quick_import.hpp"
#include "backend/capture/shortcuts.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::lib {
namespace {

constexpr const char* kCaptureLabel = capture::kCaptureItemLabel;
constexpr const char* kLinkLabel = capture::kLinkItemLabel;

}  // namespace

std::vector<desktop::TrayMenuEntry> tray_menu_entries() {
    return {
        {"show", "打开应用"},        {"capture", kCaptureLabel}, {"link", kLinkLabel}, {"", "", true},
        {"preferences", "偏好设置"}, {"feedback", "意见反馈"},   {"", "", true},       {"quit", "退出"},
    };
}

void handle_window_event(desktop::App& app, desktop::WindowEvent& event) {
    if (event.kind != desktop::WindowEvent::Kind::CloseRequested) return;
    // The flag is reached through a pointer that may be unset, hence the test before it is
    // written.
    if (event.prevent_close) *event.prevent_close = true;
    if (event.label == "quick-import") capture::hide_quick_import_window(app);
    else app.runtime().hide_window(event.label);
}

void show_main_window(desktop::App& app) { app.runtime().show_window("main"); }

void focus_on_second_instance(desktop::App& app) { show_main_window(app); }

void handle_tray_menu_event(desktop::App& app, const std::string& id) {
    if (id == "show") {
        show_main_window(app);
    } else if (id == "capture") {
        // The trigger is recorded before the action starts, with the tray named as its source.
        capture::record_feature_trigger(app, capture::Feature::Capture, capture::TriggerSource::Tray);
        capture::start_quick_capture(app);
    } else if (id == "link") {
        capture::record_feature_trigger(app, capture::Feature::Link, capture::TriggerSource::Tray);
        capture::open_link_input(app);
    } else if (id == "preferences") {
        show_main_window(app);
        // The payload is JSON text, hence the inner quotes around the word.
        app.emit_to("main", "tray://action", "\"preferences\"");
    } else if (id == "feedback") {
        app.emit_to("main", "tray://action", "\"feedback\"");
    } else if (id == "quit") {
        app.exit(0);
    }
}

}  // namespace orvane_lib::lib
