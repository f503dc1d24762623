// The host's own plugins: window, app and event, each a table of its commands.
#include <gtk/gtk.h>

#include <atomic>
#include <cmath>
#include <optional>

#include "desktop/gtk_host.hpp"
#include "desktop/host_policy.hpp"
#include "desktop/table_plugin.hpp"
#include "gtk_internal.hpp"

namespace desktop {
namespace {

// Answers the window, app and event commands a page sends, each looked up by name in a table that
// make_core_plugins ties to one host. Window commands other than set_theme pass through
// window_command, which finds the window, gathers what a body needs in a WindowCall and runs the
// body only if the window exists. The remaining commands take the invocation directly, as they
// need no window looked up here. Replies are JSON text, or a rejection when the window or a
// requested size cannot be used. Core holds plain pointers, so the host and its Impl must outlive
// the plugins.
struct Core {
    GtkHost* host;
    GtkHost::Impl* impl;
};

std::string json_bool(bool v) { return v ? "true" : "false"; }

std::string size_json(int w, int h) { return Json{{"width", w}, {"height", h}}.dump(); }

std::string position_json(int x, int y) { return Json{{"x", x}, {"y", y}}.dump(); }

// Reads one pixel count. The range is checked before the cast because converting a NaN or a double
// too large for int is undefined; the fraction is dropped, so 800.9 becomes 800. Uses find, so
// `object` must be a JSON object, which read_size checks first.
std::optional<int> pixels(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    double value = it->get<double>();
    if (!std::isfinite(value) || value < 0 || value > 1e6) return std::nullopt;
    return static_cast<int>(value);
}

// Sizes arrive as {width,height} or wrapped as {value:{Logical|Physical:{width,height}}}.
std::optional<std::pair<int, int>> read_size(const Json& args) {
    // `v` walks into `args` without copying. For {value:{Logical:{width:800,height:600}}} it steps
    // to the value, then to the Logical member, and the result is {800, 600}; a layer that is
    // absent is simply skipped.
    const Json* v = &args;
    if (v->is_object() && v->contains("value")) v = &(*v)["value"];
    for (const char* wrap : {"Logical", "Physical"})
        if (v->is_object() && v->contains(wrap)) v = &(*v)[wrap];
    if (!v->is_object()) return std::nullopt;
    auto width = pixels(*v, "width"), height = pixels(*v, "height");
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

// ---- window ------------------------------------------------------------------------------------

// A window command acts on the calling window unless another label is named.
struct WindowCall {
    GtkHost& host;
    App& app;
    Invocation& inv;
    const Json& args;
    std::string label;
    GtkWidget* widget;
    GtkWindow* window;
    // Taken before the body runs, so it does not reflect a change the body itself makes.
    GdkWindowState state;

    // Takes finished JSON text, not a plain value: a string has to be dumped first, as title does.
    void answer(std::string json) { inv.reply.resolve(std::move(json)); }
};

// The body is a template argument, so each instantiation is a plain function with the signature
// the command table expects. Bodies can use the widget unchecked, because an unknown label is
// rejected before they run. The call holds references to the invocation and its arguments, so a
// body must not keep it after returning.
template <void (*Body)(WindowCall&)>
void window_command(Core& core, App& app, Invocation& inv) {
    const Json& args = plugin_arguments(inv);
    std::string label = text_member(args, "label");
    // A label that is missing, empty or not a string means the calling window.
    if (label.empty()) label = inv.window_label;
    GtkWidget* widget = gtk_window_of(*core.impl, label);
    if (!widget) {
        inv.reply.reject_text("window not found");
        return;
    }
    // There is no GdkWindow until the widget is realized; the state is then 0 and the commands
    // that test its flags answer false.
    GdkWindow* gdk = gtk_widget_get_window(widget);
    WindowCall call{*core.host,
                    app,
                    inv,
                    args,
                    label,
                    widget,
                    GTK_WINDOW(widget),
                    gdk ? gdk_window_get_state(gdk) : GdkWindowState(0)};
    Body(call);
}

void minimize(WindowCall& c) { gtk_window_iconify(c.window), c.answer("null"); }

void toggle_maximize(WindowCall& c) {
    if (c.state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(c.window);
    else gtk_window_maximize(c.window);
    c.answer("null");
}

// Goes through the close request like the window manager's close button.
void close(WindowCall& c) {
    bool prevent = false;
    WindowEvent event{WindowEvent::Kind::CloseRequested, c.label, false, &prevent};
    c.app.window_event(event);
    if (!prevent) gtk_widget_hide(c.widget);
    c.answer("null");
}

void show(WindowCall& c) { c.host.show_window(c.label), c.answer("null"); }

void set_focus(WindowCall& c) { gtk_window_present(c.window), c.answer("null"); }

void start_dragging(WindowCall& c) {
    GdkDisplay* display = gtk_widget_get_display(c.widget);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    // Root coordinates, which is what gtk_window_begin_move_drag expects.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The request arrives after the press: when the button is already up (a click, or the first
    // half of a double click) a move would wait for the next press and swallow it.
    GdkModifierType buttons = GdkModifierType(0);
    // Without a GdkWindow the mask stays 0 and no move begins.
    if (GdkWindow* gdk = gtk_widget_get_window(c.widget)) gdk_device_get_state(pointer, gdk, nullptr, &buttons);
    if (buttons & GDK_BUTTON1_MASK) gtk_window_begin_move_drag(c.window, 1, x, y, GDK_CURRENT_TIME);
    c.answer("null");
}

// The page's theme setting, kept by the host for the first frame of this and the next start.
void set_theme(Core& core, App&, Invocation& inv) {
    // A raw payload holds no JSON to read, so it counts as an object without a theme.
    set_window_theme(*core.impl, inv.payload.is_raw() ? Json::object() : inv.payload.json());
    inv.reply.resolve("null");
}

// The monitor the window is on (the primary one before it is mapped): its work area.
WindowBox work_area_of(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    // GDK may know no primary monitor, hence the further step to the first one. With no monitor at
    // all the area stays empty, and fit_to_monitor then only bounds the size.
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.width, area.height};
}

// Resizes the window and, where needed, shifts it to stay on its monitor. With a work area of
// 1920x1040 at 0,0, a window at 1500,100 asked to be 800x600 keeps its size and moves to x 1120
// (1920 - 800); y stays 100, since 700 is within 1040.
void set_size(WindowCall& c) {
    auto size = read_size(c.args);
    if (!size) {
        c.inv.reply.reject_text("invalid size");
        return;
    }
    WindowBox current;
    gtk_window_get_position(c.window, &current.x, &current.y);
    const auto fitted = fit_to_monitor(current, size->first, size->second, work_area_of(c.widget));
    gtk_window_resize(c.window, fitted.width, fitted.height);
    // Moved only when fitting changed the position, so a plain resize leaves placement alone.
    if (fitted.x != current.x || fitted.y != current.y) gtk_window_move(c.window, fitted.x, fitted.y);
    c.answer("null");
}

void answer_null(WindowCall& c) { c.answer("null"); }
void answer_true(WindowCall& c) { c.answer("true"); }

void is_maximized(WindowCall& c) { c.answer(json_bool(c.state & GDK_WINDOW_STATE_MAXIMIZED)); }
void is_minimized(WindowCall& c) { c.answer(json_bool(c.state & GDK_WINDOW_STATE_ICONIFIED)); }
void is_fullscreen(WindowCall& c) { c.answer(json_bool(c.state & GDK_WINDOW_STATE_FULLSCREEN)); }
void is_visible(WindowCall& c) { c.answer(json_bool(gtk_widget_get_visible(c.widget))); }
void is_focused(WindowCall& c) { c.answer(json_bool(gtk_window_is_active(c.window))); }
void is_decorated(WindowCall& c) { c.answer(json_bool(gtk_window_get_decorated(c.window))); }
void is_resizable(WindowCall& c) { c.answer(json_bool(gtk_window_get_resizable(c.window))); }
void is_always_on_top(WindowCall& c) { c.answer(json_bool(c.state & GDK_WINDOW_STATE_ABOVE)); }

// Serves both inner_size and outer_size, so the two give equal answers; position does the same for
// its pair.
void size(WindowCall& c) {
    int w = 0, h = 0;
    gtk_window_get_size(c.window, &w, &h);
    c.answer(size_json(w, h));
}

void position(WindowCall& c) {
    int x = 0, y = 0;
    gtk_window_get_position(c.window, &x, &y);
    c.answer(position_json(x, y));
}

// GTK 3 scale factors are whole numbers, so the text is a valid JSON number such as 2.
void scale_factor(WindowCall& c) { c.answer(std::to_string(gtk_widget_get_scale_factor(c.widget))); }

void title(WindowCall& c) {
    const char* text = gtk_window_get_title(c.window);
    // A window without a title gives an empty string, and dump adds the quotes and escapes that
    // make the text valid JSON.
    c.answer(Json(text ? text : "").dump());
}

// The names are what pages call. set_theme stands here without window_command because it changes a
// setting of the host, so it works whatever label is given. The answer_true and answer_null
// entries are fixed answers, though they still fail for an unknown window.
constexpr PluginCommand<Core> kWindowCommands[] = {
    {"minimize", window_command<minimize>},
    {"toggle_maximize", window_command<toggle_maximize>},
    {"internal_toggle_maximize", window_command<toggle_maximize>},
    {"close", window_command<close>},
    {"show", window_command<show>},
    {"set_focus", window_command<set_focus>},
    {"start_dragging", window_command<start_dragging>},
    {"set_size", window_command<set_size>},
    {"set_theme", set_theme},
    {"is_maximized", window_command<is_maximized>},
    {"is_minimized", window_command<is_minimized>},
    {"is_fullscreen", window_command<is_fullscreen>},
    {"is_visible", window_command<is_visible>},
    {"is_focused", window_command<is_focused>},
    {"is_decorated", window_command<is_decorated>},
    {"is_resizable", window_command<is_resizable>},
    {"is_always_on_top", window_command<is_always_on_top>},
    {"is_maximizable", window_command<answer_true>},
    {"is_minimizable", window_command<answer_true>},
    {"is_closable", window_command<answer_true>},
    {"is_enabled", window_command<answer_true>},
    {"inner_size", window_command<size>},
    {"outer_size", window_command<size>},
    {"inner_position", window_command<position>},
    {"outer_position", window_command<position>},
    {"scale_factor", window_command<scale_factor>},
    {"title", window_command<title>},
    {"theme", window_command<answer_null>},
};

// ---- app ---------------------------------------------------------------------------------------

void app_version(Core& core, App&, Invocation& inv) { inv.reply.resolve(Json(impl_version(*core.impl)).dump()); }
void app_name(Core& core, App&, Invocation& inv) { inv.reply.resolve(Json(impl_name(*core.impl)).dump()); }
void app_identifier(Core& core, App&, Invocation& inv) { inv.reply.resolve(Json(impl_identifier(*core.impl)).dump()); }
void resolve_true(Core&, App&, Invocation& inv) { inv.reply.resolve("true"); }
// Lets a command be accepted without doing anything, so the page's call resolves instead of
// failing.
void resolve_null(Core&, App&, Invocation& inv) { inv.reply.resolve("null"); }

constexpr PluginCommand<Core> kAppCommands[] = {
    {"version", app_version},          {"name", app_name},
    {"identifier", app_identifier},    {"supports_multiple_windows", resolve_true},
    {"bundle_type", resolve_null},     {"register_listener", resolve_null},
    {"remove_listener", resolve_null},
};

// ---- event -------------------------------------------------------------------------------------

void listen(Core&, App&, Invocation& inv) {
    // One counter for all windows, so an id is not handed out twice in a run. Nothing about the
    // listener is stored, which is why unlisten has nothing to remove.
    static std::atomic<std::uint64_t> next_listener{1};
    inv.reply.resolve(std::to_string(next_listener++));
}

void emit(Core& core, App&, Invocation& inv) {
    const Json& args = plugin_arguments(inv);
    // `args` is const, so indexing cannot create a missing member; contains has to be asked first.
    // An event without a payload is delivered with null.
    std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    // No label means the event goes to every window, the sender's included.
    core.host->emit(std::nullopt, text_member(args, "event"), payload);
    inv.reply.resolve("null");
}

void emit_to(Core& core, App& app, Invocation& inv) {
    const Json& args = plugin_arguments(inv);
    // Without a target this is an ordinary emit to all windows.
    if (!args.contains("target")) return emit(core, app, inv);
    const Json& target = args["target"];
    // The target is either the label itself or an object with a label member, so "main" and
    // {label:"main"} reach the same window.
    std::string to = target.is_string() ? target.get<std::string>() : text_member(target, "label");
    std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    core.host->emit(to, text_member(args, "event"), payload);
    inv.reply.resolve("null");
}

constexpr PluginCommand<Core> kEventCommands[] = {
    {"listen", listen},
    {"unlisten", resolve_null},
    {"emit", emit},
    {"emit_to", emit_to},
};

}  // namespace

// Called by GtkHost::run before the application is built, so these plugins are added to the
// builder ahead of the build.
std::vector<std::shared_ptr<Plugin>> make_core_plugins(GtkHost& host, GtkHost::Impl& impl) {
    Core core{&host, &impl};
    return {
        make_table_plugin<Core>("window", core, kWindowCommands),
        make_table_plugin<Core>("app", core, kAppCommands),
        make_table_plugin<Core>("event", core, kEventCommands),
    };
}

}  // namespace desktop
