// What the host's own parts (tray, built-in plugin commands) share inside the GTK layer.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/gtk_host.hpp"
#include "desktop/logging.hpp"

namespace desktop {

// The GTK layer's log.
inline auto logger() { return log::target("desktop::gtk"); }

// The member `key` of an object when it is a string, else `fallback`.
inline std::string text_member(const Json& object, const char* key, std::string fallback = {}) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

GtkWidget* gtk_window_of(GtkHost::Impl& impl, const std::string& label);
const std::string& impl_version(GtkHost::Impl& impl);
const std::string& impl_name(GtkHost::Impl& impl);
const std::string& impl_identifier(GtkHost::Impl& impl);

// The host's own plugins (window, app, event), added to every application the host builds.
std::vector<std::shared_ptr<Plugin>> make_core_plugins(GtkHost& host, GtkHost::Impl& impl);

// "plugin:window|set_theme": the page's theme setting ({theme: "light" | "dark" | null}).
void set_window_theme(GtkHost::Impl& impl, const Json& args);

class TrayItem final : public TrayMenuItem {
public:
    TrayItem(std::string id, GtkWidget* widget) : id_(std::move(id)), widget_(widget) {}
    const std::string& id() const override { return id_; }
    std::string text() const override {
        const char* t = widget_ ? gtk_menu_item_get_label(GTK_MENU_ITEM(widget_)) : nullptr;
        return t ? t : "";
    }
    std::expected<void, std::string> set_text(const std::string& text) override {
        if (!widget_) return std::unexpected(std::string("menu item has no text"));
        gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), text.c_str());
        return {};
    }

private:
    std::string id_;
    GtkWidget* widget_;
};

}  // namespace desktop
