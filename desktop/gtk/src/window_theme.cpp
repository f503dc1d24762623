// The theme of the windows themselves: the colour a window shows before its page has painted (and
// while a crashed page reloads). The page owns the theme setting; it reports it through
// "plugin:window|set_theme", and the host keeps it on disk because the first frame of the next
// start is painted long before any page could say it again.
#include <cstring>

#include "desktop/logging.hpp"
#include "desktop/paths.hpp"
#include "gtk_internal.hpp"
#include "host_impl.hpp"

namespace desktop {
namespace {

constexpr const char* kSettingFile = "window-theme";

std::optional<std::filesystem::path> setting_path(const std::string& identifier) {
    auto dir = paths::app_data_dir(identifier);
    if (!dir) return std::nullopt;
    return *dir / kSettingFile;
}

bool known_setting(const std::string& s) { return s == "light" || s == "dark" || s == "system"; }

// The rule WebKit follows for prefers-color-scheme under GTK 3, so that "system" paints the first
// frame in the colour the page will pick.
bool system_prefers_dark() {
    auto* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
    bool dark = prefer_dark != FALSE;
    if (!dark && theme_name)
        dark = g_str_has_suffix(theme_name, "-dark") || g_str_has_suffix(theme_name, "-Dark") ||
               g_str_has_suffix(theme_name, ":dark");
    g_free(theme_name);
    if (!dark)
        if (const char* env = g_getenv("GTK_THEME")) dark = g_str_has_suffix(env, ":dark");
    return dark;
}

}  // namespace

void GtkHost::Impl::load_theme_setting() {
    if (auto path = setting_path(options.identifier)) {
        gchar* contents = nullptr;
        gsize length = 0;
        if (g_file_get_contents(path->c_str(), &contents, &length, nullptr)) {
            std::string value(contents, length);
            g_free(contents);
            while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
            if (known_setting(value)) theme_setting = value;
        }
    }
    // A change of the system's preference repaints what the pages have not covered yet.
    if (auto* settings = gtk_settings_get_default()) {
        auto repaint = +[](GObject*, GParamSpec*, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            for (auto& [label, w] : self->windows) self->paint_background(w);
        };
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(repaint), this);
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(repaint), this);
    }
}

void GtkHost::Impl::set_theme_setting(const std::string& setting) {
    if (!known_setting(setting) || setting == theme_setting) return;
    theme_setting = setting;
    for (auto& [label, w] : windows) paint_background(w);
    auto path = setting_path(options.identifier);
    if (!path) return;
    GError* error = nullptr;
    if (!g_file_set_contents(path->c_str(), (setting + "\n").c_str(), -1, &error)) {
        logger()->warn("failed to keep the window theme in {}: {}", path->string(),
                       error ? error->message : "unknown error");
        if (error) g_error_free(error);
    }
}

bool GtkHost::Impl::dark_theme() const {
    if (theme_setting == "dark") return true;
    return theme_setting == "system" && system_prefers_dark();
}

void GtkHost::Impl::paint_background(HostWindow& w) {
    GdkRGBA colour{0, 0, 0, 0};
    // Once the page has painted, a see-through window leaves to the page what shows behind it.
    if (!(w.painted && w.see_through)) {
        const std::string& css = dark_theme() ? options.first_frame_dark : options.first_frame_light;
        if (!gdk_rgba_parse(&colour, css.c_str())) colour = GdkRGBA{1, 1, 1, 1};
    }
    if (gdk_rgba_equal(&colour, &w.background)) return;
    w.background = colour;
    if (w.view) webkit_web_view_set_background_color(w.view, &colour);
    paint_native_background(w);
    if (w.window) gtk_widget_queue_draw(w.window);
}

// The colour the display server itself fills the window with when it is mapped, before GTK has
// drawn anything: without it the first moment of a window is black.
void GtkHost::Impl::paint_native_background(HostWindow& w) {
    auto* gdk = w.window ? gtk_widget_get_window(w.window) : nullptr;
    if (!gdk) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk, &w.background);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void set_window_theme(GtkHost::Impl& impl, const Json& args) {
    const Json* theme = args.contains("theme") ? &args["theme"] : nullptr;
    if (!theme || theme->is_null()) impl.set_theme_setting("system");
    else if (theme->is_string()) impl.set_theme_setting(theme->get<std::string>());
}

}  // namespace desktop
