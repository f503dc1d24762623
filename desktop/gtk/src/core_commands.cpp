// The framework's own plugin commands (window, app, event) and the tray.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>

#include "desktop/gtk_host.hpp"
#include "desktop/logging.hpp"
#include "desktop/paths.hpp"
#include "gtk_internal.hpp"

namespace desktop {
namespace {

std::string json_bool(bool v) { return v ? "true" : "false"; }

std::string size_json(int w, int h) { return Json{{"width", w}, {"height", h}}.dump(); }

std::string position_json(int x, int y) { return Json{{"x", x}, {"y", y}}.dump(); }

// Sizes arrive as {width,height} or wrapped as {value:{Logical|Physical:{width,height}}}.
std::optional<std::pair<int, int>> read_size(const Json& args) {
    const Json* v = &args;
    if (args.contains("value")) v = &args["value"];
    for (const char* wrap : {"Logical", "Physical"})
        if (v->is_object() && v->contains(wrap)) v = &(*v)[wrap];
    if (v->is_object() && (*v).contains("width") && (*v)["width"].is_number() && (*v).contains("height") &&
        (*v)["height"].is_number())
        return std::pair{(*v)["width"].get<int>(), (*v)["height"].get<int>()};
    return std::nullopt;
}


}  // namespace

bool handle_core_plugin_command(GtkHost& host, GtkHost::Impl& impl, App& app, const std::string& label,
                                const std::string& plugin, const std::string& command, Invocation& inv) {
    const Json args = inv.payload.is_raw() ? Json::object() : inv.payload.json();
    // Window commands act on the calling window unless another label is named.
    std::string target = args.contains("label") && args["label"].is_string() ? args["label"].get<std::string>() : label;
    GtkWidget* window = gtk_window_of(impl, target);
    auto answer = [&](std::string json) { inv.reply.resolve(std::move(json)); };
    if (plugin == "window") {
        if (!window) {
            inv.reply.reject_text("window not found");
            return true;
        }
        auto* gw = GTK_WINDOW(window);
        GdkWindow* gdk = gtk_widget_get_window(window);
        GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
        if (command == "minimize") gtk_window_iconify(gw), answer("null");
        else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
            if (state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(gw);
            else gtk_window_maximize(gw);
            answer("null");
        } else if (command == "close") {
            // Goes through the close request like the window manager's close button.
            bool prevent = false;
            WindowEvent event{WindowEvent::Kind::CloseRequested, target, false, &prevent};
            app.window_event(event);
            if (!prevent) gtk_widget_hide(window);
            answer("null");
        } else if (command == "show") host.show_window(target), answer("null");
        else if (command == "set_focus") gtk_window_present(gw), answer("null");
        else if (command == "start_dragging") {
            GdkDisplay* display = gtk_widget_get_display(window);
            GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            // The request arrives after the press: when the button is already up (a click, or the
            // first half of a double click) a move would wait for the next press and swallow it.
            GdkModifierType buttons = GdkModifierType(0);
            if (gdk) gdk_device_get_state(pointer, gdk, nullptr, &buttons);
            if (buttons & GDK_BUTTON1_MASK) gtk_window_begin_move_drag(gw, 1, x, y, GDK_CURRENT_TIME);
            answer("null");
        } else if (command == "set_size") {
            auto size = read_size(args);
            if (!size) inv.reply.reject_text("invalid size");
            else gtk_window_resize(gw, size->first, size->second), answer("null");
        } else if (command == "set_theme") set_window_theme(impl, args), answer("null");
        else if (command == "is_maximized") answer(json_bool(state & GDK_WINDOW_STATE_MAXIMIZED));
        else if (command == "is_minimized") answer(json_bool(state & GDK_WINDOW_STATE_ICONIFIED));
        else if (command == "is_fullscreen") answer(json_bool(state & GDK_WINDOW_STATE_FULLSCREEN));
        else if (command == "is_visible") answer(json_bool(gtk_widget_get_visible(window)));
        else if (command == "is_focused") answer(json_bool(gtk_window_is_active(gw)));
        else if (command == "is_decorated") answer(json_bool(gtk_window_get_decorated(gw)));
        else if (command == "is_resizable") answer(json_bool(gtk_window_get_resizable(gw)));
        else if (command == "is_always_on_top") answer(json_bool(state & GDK_WINDOW_STATE_ABOVE));
        else if (command == "is_maximizable" || command == "is_minimizable" || command == "is_closable" ||
                 command == "is_enabled")
            answer("true");
        else if (command == "inner_size" || command == "outer_size") {
            int w = 0, h = 0;
            gtk_window_get_size(gw, &w, &h);
            answer(size_json(w, h));
        } else if (command == "inner_position" || command == "outer_position") {
            int x = 0, y = 0;
            gtk_window_get_position(gw, &x, &y);
            answer(position_json(x, y));
        } else if (command == "scale_factor") answer(std::to_string(gtk_widget_get_scale_factor(window)));
        else if (command == "title") answer(Json(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : "").dump());
        else if (command == "theme") answer("null");
        else inv.reply.reject_text("plugin:window|" + command + " is not supported on this platform");
        return true;
    }
    if (plugin == "app") {
        if (command == "version") answer(Json(impl_version(impl)).dump());
        else if (command == "name") answer(Json(impl_name(impl)).dump());
        else if (command == "identifier") answer(Json(impl_identifier(impl)).dump());
        else if (command == "supports_multiple_windows") answer("true");
        else if (command == "bundle_type") answer("null");
        else if (command == "register_listener" || command == "remove_listener") answer("null");
        else inv.reply.reject_text("plugin:app|" + command + " is not supported on this platform");
        return true;
    }
    if (plugin == "event") {
        static std::atomic<std::uint64_t> next_listener{1};
        if (command == "listen") answer(std::to_string(next_listener++));
        else if (command == "unlisten") answer("null");
        else if (command == "emit" || command == "emit_to") {
            std::string event = args.value("event", "");
            std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
            if (command == "emit_to" && args.contains("target")) {
                const Json& t = args["target"];
                std::string to = t.is_string() ? t.get<std::string>() : t.value("label", "");
                host.emit(to, event, payload);
            } else {
                host.emit(std::nullopt, event, payload);
            }
            answer("null");
        } else inv.reply.reject_text("plugin:event|" + command + " is not supported on this platform");
        return true;
    }
    return false;
}

}  // namespace desktop
