/*
 * Writes a feature's current shortcut into the text of its tray menu item; one template serves
 * both items, told apart by the state type that holds each.
 */
#include "backend/capture/tray_items.hpp"

#include "desktop/logging.hpp"

namespace orvane_lib::capture {
namespace {

template <class ItemState>
void refresh_item(desktop::App& app, const char* label, const std::optional<std::string>& shortcut, const char* what) {
    auto state = app.try_state<ItemState>();
    if (!state || !state->item) return;
    // Built from the bare label each time, so an earlier shortcut never lingers in the text after
    // a change or removal.
    std::string text = shortcut ? std::string(label) + "  " + *shortcut : std::string(label);
    if (auto r = state->item->set_text(text); !r)
        desktop::log::target("orvane_lib")->warn("failed to update tray {} shortcut: {}", what, r.error());
}

}  // namespace

void refresh_tray_link_item_text(desktop::App& app, const std::optional<std::string>& shortcut) {
    refresh_item<TrayLinkItem>(app, kLinkItemLabel, shortcut, "link");
}

void refresh_tray_capture_item_text(desktop::App& app, const std::optional<std::string>& shortcut) {
    refresh_item<TrayCaptureItem>(app, kCaptureItemLabel, shortcut, "capture");
}

}  // namespace orvane_lib::capture
