// The tray menu items capture and link, whose labels carry the feature's current shortcut.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/app.hpp"

namespace orvane_lib::capture {

inline constexpr const char* kCaptureItemLabel = "截图导入技能";
inline constexpr const char* kLinkItemLabel = "链接导入技能";

struct TrayCaptureItem {
    std::shared_ptr<desktop::TrayMenuItem> item;
};
struct TrayLinkItem {
    std::shared_ptr<desktop::TrayMenuItem> item;
};

// The label alone without a shortcut, else the label, two blanks and the shortcut. Nothing
// happens before the set-up hook registered the items; a refusal of the tray is logged.
void refresh_tray_capture_item_text(desktop::App& app, const std::optional<std::string>& shortcut);
void refresh_tray_link_item_text(desktop::App& app, const std::optional<std::string>& shortcut);

}  // namespace orvane_lib::capture
