// The application context: everything about the application that is fixed when it is built
// (identity, windows, security policy, plugin configuration, embedded front end, default window
// icon, access control). It is built once at start and only read afterwards; nothing in it comes
// from a file or from the user.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/context/access_control.hpp"
#include "backend/context/assets.hpp"
#include "backend/context/csp.hpp"

namespace orvane_lib::context {

inline constexpr std::string_view kProductName = "Quillmere";
inline constexpr std::string_view kMainBinaryName = "quillmere";
inline constexpr std::string_view kVersion = "0.7.4";
inline constexpr std::string_view kIdentifier = "com.orvane.desktop";
inline constexpr std::string_view kDevServerUrl = "http://localhost:1423/";
inline constexpr std::string_view kFrontendDist = "../dist";

// The minisign public key that update packages are verified against, as the base64 text of the
// key file (comment line and key line). The self-update uses this same constant. This is a
// development key: release builds must replace it with the key whose secret signs releases.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzkwQzcwQUVBQkQ5MjA3MgpSV1J5SU5tcnJuQU1lVnR1WFEv"
    "R1JYeUMwbkFMSjdzM28xVXo0NHVQY2YydklJMm1WcXVENEZQMAo=";

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // after '-', empty when none
    std::string build;        // after '+', empty when none
    std::string text() const;
};

// MAJOR.MINOR.PATCH[-pre][+build], numbers without leading zeros.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Position {
    double x = 0;
    double y = 0;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// One window the framework creates at start. Fields a window does not set keep these defaults.
struct WindowDefinition {
    std::string label = "main";
    std::string title;
    std::string url = "index.html";  // an embedded page, or an absolute address
    double width = 800;              // logical pixels
    double height = 600;
    std::optional<double> min_width, min_height;
    std::optional<double> max_width, max_height;
    std::optional<double> x, y;  // none: the system places the window
    bool center = false;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool drag_drop_enabled = true;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool general_autofill_enabled = true;
    bool disable_input_accessory_view = false;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
    std::optional<Theme> theme;    // none: follow the system
    std::optional<bool> devtools;  // none: the host's default
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    std::optional<Position> prevent_overflow_margin;
    std::optional<std::vector<std::string>> window_effects;
    std::optional<Position> traffic_light_position;
    std::optional<std::string> user_agent;
    std::optional<std::string> window_classname;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> data_directory;
    std::optional<std::string> data_store_identifier;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
};

struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // row by row, four bytes a pixel
};

struct BuildSettings {
    std::string dev_url;        // development builds load the windows from here
    std::string frontend_dist;  // relative to the application library's folder
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
};

struct SecuritySettings {
    Policy csp;      // release builds
    Policy dev_csp;  // development builds
    std::vector<std::string> capabilities;
};

struct BundleSettings {
    std::vector<std::string> icons;
};

struct AppConfig {
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> schema;
    BuildSettings build;
    std::vector<WindowDefinition> windows;
    std::optional<std::string> tray_icon;  // none: the set-up hook builds the tray itself
    SecuritySettings security;
    BundleSettings bundle;
    nlohmann::json plugins;  // plugin name to its configuration
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    const AssetTable* assets = nullptr;
    Icon default_window_icon;
    const AccessControl* access_control = nullptr;
    bool development = false;  // windows load build.dev_url instead of the embedded pages

    const Policy& policy() const { return development ? config.security.dev_csp : config.security.csp; }
    const WindowDefinition* window(std::string_view label) const;
};

// Whether this build loads its pages from the development server.
bool is_development_build();

std::vector<WindowDefinition> window_definitions();
// {"updater":{"endpoints":[],"pubkey":kUpdaterPublicKey}}
nlohmann::json plugin_configuration();
// The 32 × 32 default window icon (a rounded square with a quill), from the PNG embedded at build time.
Icon default_window_icon();

// Builds the context, checking its own constants (version, development address, window-label
// patterns, permission references); an error names the constant that failed.
std::expected<AppContext, std::string> generate_app_context();

}  // namespace orvane_lib::context
