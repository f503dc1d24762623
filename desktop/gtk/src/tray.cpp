// The tray icon (an application indicator) with its menu.
#include <filesystem>

#include "gtk_internal.hpp"
#include "host_impl.hpp"

namespace desktop {

// The result has one item per menu entry in the same order, separators included with a null
// widget, so positions match the definition's menu. On failure the error is returned and
// impl_->indicator stays as it was.
std::expected<std::vector<std::shared_ptr<TrayMenuItem>>, std::string> GtkHost::create_tray(
    const TraySpec& definition) {
    auto* menu = gtk_menu_new();
    std::vector<std::shared_ptr<TrayMenuItem>> items;
    // One heap-allocated closure serves the whole menu, because clicks arrive long after this call
    // has returned. It keeps its own copy of on_menu for the same reason.
    auto* handler = new std::function<void(const std::string&)>(
        [this, on_menu = definition.on_menu](const std::string& id) {
            if (on_menu) on_menu(*impl_->app, id);
        });
    for (const auto& entry : definition.menu) {
        GtkWidget* widget = entry.separator ? gtk_separator_menu_item_new()
                                            : gtk_menu_item_new_with_label(entry.label.c_str());
        if (!entry.separator) {
            // The widget owns this copy of the id and releases it with g_free; the shared handler
            // reads it back to tell which entry was chosen.
            g_object_set_data_full(G_OBJECT(widget), "item-id", g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                                 auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "item-id"));
                                 (*static_cast<std::function<void(const std::string&)>*>(data))(id ? id : "");
                             }),
                             handler);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        items.push_back(std::make_shared<TrayItem>(entry.id, entry.separator ? nullptr : widget));
    }
    gtk_widget_show_all(menu);

    // The indicator takes its icon from a theme folder: the application icon is written there.
    std::string icon_name = impl_->options.identifier + "-tray";
    // Stays empty when there are no icon pixels: the theme path is then left unset and the name is
    // looked up in the usual icon themes.
    std::filesystem::path icon_dir;
    if (!impl_->options.icon_rgba.empty()) {
        const char* runtime = g_get_user_runtime_dir();
        icon_dir = std::filesystem::path(runtime ? runtime : "/tmp") / impl_->options.identifier / "icons";
        std::error_code ec;
        std::filesystem::create_directories(icon_dir, ec);
        int size = impl_->options.icon_size;
        // Rows are tightly packed RGBA, so a 32 pixel icon has a stride of 128 bytes. The pixbuf
        // borrows the pixels instead of copying them.
        auto* pixbuf = gdk_pixbuf_new_from_data(impl_->options.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size,
                                                size, size * 4, nullptr, nullptr);
        gdk_pixbuf_save(pixbuf, (icon_dir / (icon_name + ".png")).c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
    }
    auto* indicator = app_indicator_new(impl_->options.identifier.c_str(), icon_name.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return std::unexpected(std::string("failed to create the tray icon"));
    if (!icon_dir.empty()) app_indicator_set_icon_theme_path(indicator, icon_dir.c_str());
    app_indicator_set_icon_full(indicator, icon_name.c_str(), definition.tooltip.c_str());
    app_indicator_set_title(indicator, definition.tooltip.c_str());
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    impl_->indicator = indicator;
    return items;
}

}  // namespace desktop
