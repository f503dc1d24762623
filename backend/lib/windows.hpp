// The application lives in the tray: windows are hidden instead of closed, and the tray menu and
// a second launch bring "main" back.
#pragma once

#include <optional>
#include <string>

#include "backend/capture/tray_items.hpp"
#include "desktop/app.hpp"

namespace orvane_lib::lib {

// The tray menu items whose labels carry the current shortcut belong to the capture commands,
// which rewrite them whenever a shortcut changes.
using capture::refresh_tray_capture_item_text;
using capture::refresh_tray_link_item_text;
using capture::TrayCaptureItem;
using capture::TrayLinkItem;

// The colours the page paints its first frame in (light and dark theme); the windows show them
// before the page has painted, so that nothing else flashes first.
inline constexpr const char* kFirstFrameLight = "#f5f7fa";
inline constexpr const char* kFirstFrameDark = "#1f1f1f";

void handle_window_event(desktop::App& app, desktop::WindowEvent& event);
void show_main_window(desktop::App& app);
void focus_on_second_instance(desktop::App& app);
void handle_tray_menu_event(desktop::App& app, const std::string& id);

// The tray menu in display order.
std::vector<desktop::TrayMenuEntry> tray_menu_entries();

}  // namespace orvane_lib::lib
