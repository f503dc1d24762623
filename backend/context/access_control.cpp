/*
 * Decides whether a window may run a plugin command, from tables of commands, permissions and
 * windows fixed at build time. AccessControl::compiled() resolves the tables once into the sorted
 * keys of all listed commands and, for each allowed key, the grants naming its windows. A request
 * arrives as a key such as "plugin:window|close" with the window's label and origin;
 * authorize_plugin_command first asks whether the key is known, then whether a grant matches.
 * Permissions are written with dashes, commands with underscores, and the Resolver translates
 * between them. The compiled result is const, so later calls only read it.
 */
#include "backend/context/access_control.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "backend/text/try.hpp"

namespace orvane_lib::context {
namespace {

using sv = std::string_view;

// --- core modules -------------------------------------------------------------------------------

constexpr sv kCoreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default",
};

// Names are written with underscores, as they appear in the key: "app_show" gives
// "plugin:app|app_show" and is permitted by "allow-app-show". Commands without an entry in
// kAppDefault, such as "set_app_theme", are known but refused until a capability names them.
constexpr sv kAppCommands[] = {
    "version",
    "name",
    "framework_version",
    "identifier",
    "bundle_type",
    "register_listener",
    "remove_listener",
    "supports_multiple_windows",
    "app_show",
    "app_hide",
    "default_window_icon",
    "set_app_theme",
    "set_dock_visibility",
    "fetch_data_store_identifiers",
    "remove_data_store",
};
// Each entry has to equal "allow-" plus the dashed form of a command above. A misspelt one makes
// core:app:default fail to expand, and with it the whole resolution.
constexpr sv kAppDefault[] = {
    "allow-version",           "allow-name",
    "allow-framework-version", "allow-identifier",
    "allow-bundle-type",       "allow-register-listener",
    "allow-remove-listener",   "allow-supports-multiple-windows",
};

constexpr sv kEventCommands[] = {"listen", "unlisten", "emit", "emit_to"};
// Covers all the event commands, so a window with core:default can both listen and emit without
// further permissions.
constexpr sv kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

constexpr sv kImageCommands[] = {"new", "from_bytes", "from_path", "rgba", "size", "encode_webp"};
// A command added to the list above stays refused until its permission is added here or to a
// capability.
constexpr sv kImageDefault[] = {"allow-new",  "allow-from-bytes", "allow-from-path",
                                "allow-rgba", "allow-size",       "allow-encode-webp"};

constexpr sv kMenuCommands[] = {"append",
                                "create_default",
                                "get",
                                "insert",
                                "is_checked",
                                "is_enabled",
                                "items",
                                "new",
                                "popup",
                                "prepend",
                                "remove",
                                "remove_at",
                                "set_accelerator",
                                "set_as_app_menu",
                                "set_as_help_menu_for_nsapp",
                                "set_as_window_menu",
                                "set_as_windows_menu_for_nsapp",
                                "set_checked",
                                "set_enabled",
                                "set_icon",
                                "set_text",
                                "text"};
// Covers the full menu list, including the entries for NSApp; being permitted says nothing about
// whether a platform implements the command.
constexpr sv kMenuDefault[] = {"allow-append",
                               "allow-create-default",
                               "allow-get",
                               "allow-insert",
                               "allow-is-checked",
                               "allow-is-enabled",
                               "allow-items",
                               "allow-new",
                               "allow-popup",
                               "allow-prepend",
                               "allow-remove",
                               "allow-remove-at",
                               "allow-set-accelerator",
                               "allow-set-as-app-menu",
                               "allow-set-as-help-menu-for-nsapp",
                               "allow-set-as-window-menu",
                               "allow-set-as-windows-menu-for-nsapp",
                               "allow-set-checked",
                               "allow-set-enabled",
                               "allow-set-icon",
                               "allow-set-text",
                               "allow-text"};

constexpr sv kPathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
// Multi-word names show the two spellings: the command "is_absolute" is permitted by
// "allow-is-absolute".
constexpr sv kPathDefault[] = {
    "allow-basename", "allow-dirname",   "allow-extname", "allow-is-absolute",
    "allow-join",     "allow-normalize", "allow-resolve", "allow-resolve-directory",
};

constexpr sv kResourcesCommands[] = {"close"};
constexpr sv kResourcesDefault[] = {"allow-close"};

// Names such as "new" and "set_icon" also occur in other manifests. The plugin part of the key
// keeps them apart: "plugin:tray|new" and "plugin:menu|new" are granted separately.
constexpr sv kTrayCommands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr sv kTrayDefault[] = {
    "allow-get-by-id",
    "allow-new",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-icon-as-template",
    "allow-set-icon-with-as-template",
    "allow-set-menu",
    "allow-set-show-menu-on-left-click",
    "allow-set-temp-dir-path",
    "allow-set-title",
    "allow-set-tooltip",
    "allow-set-visible",
};

constexpr sv kWebviewCommands[] = {"get_all_webviews",
                                   "webview_position",
                                   "webview_size",
                                   "internal_toggle_devtools",
                                   "create_webview",
                                   "create_webview_window",
                                   "webview_close",
                                   "webview_show",
                                   "webview_hide",
                                   "set_webview_size",
                                   "set_webview_position",
                                   "set_webview_focus",
                                   "set_webview_auto_resize",
                                   "set_webview_zoom",
                                   "set_webview_background_color",
                                   "reparent",
                                   "print",
                                   "clear_all_browsing_data"};
// Leaves out creating, closing, moving and resizing webviews, so with the capability below those
// commands are known but refused.
constexpr sv kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                  "allow-internal-toggle-devtools"};

// The queries first (they form the default set), then the commands that change a window.
constexpr sv kWindowCommands[] = {"get_all_windows",
                                  "scale_factor",
                                  "inner_position",
                                  "outer_position",
                                  "inner_size",
                                  "outer_size",
                                  "is_fullscreen",
                                  "is_minimized",
                                  "is_maximized",
                                  "is_focused",
                                  "is_decorated",
                                  "is_resizable",
                                  "is_maximizable",
                                  "is_minimizable",
                                  "is_closable",
                                  "is_visible",
                                  "is_enabled",
                                  "title",
                                  "current_monitor",
                                  "primary_monitor",
                                  "monitor_from_point",
                                  "available_monitors",
                                  "cursor_position",
                                  "theme",
                                  "is_always_on_top",
                                  "activity_name",
                                  "scene_identifier",
                                  "internal_toggle_maximize",
                                  "create",
                                  "center",
                                  "request_user_attention",
                                  "set_enabled",
                                  "set_resizable",
                                  "set_maximizable",
                                  "set_minimizable",
                                  "set_closable",
                                  "set_title",
                                  "maximize",
                                  "unmaximize",
                                  "minimize",
                                  "unminimize",
                                  "show",
                                  "hide",
                                  "close",
                                  "destroy",
                                  "set_decorations",
                                  "set_shadow",
                                  "set_effects",
                                  "set_always_on_top",
                                  "set_always_on_bottom",
                                  "set_content_protected",
                                  "set_size",
                                  "set_min_size",
                                  "set_max_size",
                                  "set_size_constraints",
                                  "set_position",
                                  "set_fullscreen",
                                  "set_simple_fullscreen",
                                  "set_focus",
                                  "set_focusable",
                                  "set_skip_taskbar",
                                  "set_cursor_grab",
                                  "set_cursor_visible",
                                  "set_cursor_icon",
                                  "set_cursor_position",
                                  "set_ignore_cursor_events",
                                  "start_dragging",
                                  "start_resize_dragging",
                                  "set_progress_bar",
                                  "set_badge_count",
                                  "set_badge_label",
                                  "set_overlay_icon",
                                  "set_icon",
                                  "set_title_bar_style",
                                  "set_theme",
                                  "set_visible_on_all_workspaces",
                                  "set_background_color",
                                  "toggle_maximize"};
// Stops at the internal maximize toggle. The commands after it in the list, from "create" on, need
// a permission of their own, which is why the capability below names "allow-close", "allow-show"
// and others one by one.
constexpr sv kWindowDefault[] = {"allow-get-all-windows",    "allow-scale-factor",
                                 "allow-inner-position",     "allow-outer-position",
                                 "allow-inner-size",         "allow-outer-size",
                                 "allow-is-fullscreen",      "allow-is-minimized",
                                 "allow-is-maximized",       "allow-is-focused",
                                 "allow-is-decorated",       "allow-is-resizable",
                                 "allow-is-maximizable",     "allow-is-minimizable",
                                 "allow-is-closable",        "allow-is-visible",
                                 "allow-is-enabled",         "allow-title",
                                 "allow-current-monitor",    "allow-primary-monitor",
                                 "allow-monitor-from-point", "allow-available-monitors",
                                 "allow-cursor-position",    "allow-theme",
                                 "allow-is-always-on-top",   "allow-activity-name",
                                 "allow-scene-identifier",   "allow-internal-toggle-maximize"};

// --- plugins -------------------------------------------------------------------------------------

constexpr sv kAutostartCommands[] = {"enable", "disable", "is_enabled"};
constexpr sv kAutostartDefault[] = {"allow-enable", "allow-disable", "allow-is-enabled"};

// Has no default set: its manifest entry holds an empty one. The capability names three of these
// permissions, so "read_text", "write_html" and "clear" are refused.
constexpr sv kClipboardCommands[] = {"read_text", "write_text", "read_image", "write_image", "write_html", "clear"};

constexpr sv kDialogCommands[] = {"message", "save", "open"};
// "allow-message" also covers what the two extra dialog permissions allow, because they lead to
// the same command.
constexpr sv kDialogDefault[] = {"allow-message", "allow-save", "allow-open"};

// With no default set and no mention in the capability, these commands are known but refused to
// every window.
constexpr sv kGlobalShortcutCommands[] = {"register", "register_all", "unregister", "unregister_all", "is_registered"};

constexpr sv kLogCommands[] = {"log"};
// Defined but not granted: the capability does not list "log:default", so "plugin:log|log" is
// answered as not allowed rather than not found.
constexpr sv kLogDefault[] = {"allow-log"};

constexpr sv kNotificationCommands[] = {"batch",
                                        "cancel",
                                        "check_permissions",
                                        "create_channel",
                                        "delete_channel",
                                        "get_active",
                                        "get_pending",
                                        "is_permission_granted",
                                        "list_channels",
                                        "notify",
                                        "permission_state",
                                        "register_action_types",
                                        "register_listener",
                                        "remove_active",
                                        "request_permission",
                                        "show"};
// Covers the full list, so "notification:default" in the capability opens each of these commands
// to both application windows.
constexpr sv kNotificationDefault[] = {"allow-batch",
                                       "allow-cancel",
                                       "allow-check-permissions",
                                       "allow-create-channel",
                                       "allow-delete-channel",
                                       "allow-get-active",
                                       "allow-get-pending",
                                       "allow-is-permission-granted",
                                       "allow-list-channels",
                                       "allow-notify",
                                       "allow-permission-state",
                                       "allow-register-action-types",
                                       "allow-register-listener",
                                       "allow-remove-active",
                                       "allow-request-permission",
                                       "allow-show"};

constexpr sv kShellCommands[] = {"execute", "kill", "open", "spawn", "stdin_write"};
// Only "open" is in the default set. Starting, feeding and killing processes through the plugin
// stays refused, since the capability lists nothing but "shell:default" for it.
constexpr sv kShellDefault[] = {"allow-open"};

constexpr sv kUpdaterCommands[] = {"check", "download", "install", "download_and_install"};
// Not listed in the capability, so a page cannot check for or install updates through these plugin
// commands.
constexpr sv kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install", "allow-download-and-install"};

// A WebDriver test plugin whose manifest is present in the build; no capability uses it.
constexpr sv kWdioCommands[] = {
    "execute", "log_frontend", "debug_plugin", "get_active_window_label", "get_window_states", "list_windows",
};
// "execute" is also a shell command; the keys "plugin:wdio|execute" and "plugin:shell|execute"
// differ, so permitting one does not permit the other.
constexpr sv kWdioDefault[] = {
    "allow-execute",           "allow-log-frontend", "allow-debug-plugin", "allow-get-active-window-label",
    "allow-get-window-states", "allow-list-windows",
};

// Names have to be unique, because the lookup takes the first match. An empty command span means a
// pure set ("core"), and an empty default span makes "<name>:default" expand to nothing without an
// error. Each command listed here becomes a known key, whether or not a capability grants it.
constexpr PermissionManifest kManifests[] = {
    {"core", {}, kCoreDefault},
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"autostart", kAutostartCommands, kAutostartDefault},
    {"clipboard-manager", kClipboardCommands, {}},
    {"dialog", kDialogCommands, kDialogDefault},
    {"global-shortcut", kGlobalShortcutCommands, {}},
    {"log", kLogCommands, kLogDefault},
    {"notification", kNotificationCommands, kNotificationDefault},
    {"shell", kShellCommands, kShellDefault},
    {"updater", kUpdaterCommands, kUpdaterDefault},
    {"wdio", kWdioCommands, kWdioDefault},
};

// Permissions whose name does not follow from a command. "dialog:allow-ask" matches no dialog
// command, so resolution falls through to this table and allows "plugin:dialog|message".
constexpr ExtraPermission kExtraPermissions[] = {
    {"dialog", "allow-ask", "message"},
    {"dialog", "allow-confirm", "message"},
};

// --- the capability ------------------------------------------------------------------------------

constexpr sv kAppWindows[] = {"main", "quick-import"};
// Plain permissions add to the default sets and never narrow them. "allow-outer-position" and
// "allow-outer-size" are already in the window default set, so their keys receive the same grant
// twice, which does not change the answer of a check.
constexpr sv kDefaultCapabilityPermissions[] = {
    "core:default",
    "autostart:default",
    "dialog:default",
    "notification:default",
    "shell:default",
    "clipboard-manager:allow-read-image",
    "clipboard-manager:allow-write-image",
    "clipboard-manager:allow-write-text",
    "core:window:allow-close",
    "core:window:allow-minimize",
    "core:window:allow-set-focus",
    "core:window:allow-set-size",
    "core:window:allow-set-theme",
    "core:window:allow-show",
    "core:window:allow-start-dragging",
    "core:window:allow-toggle-maximize",
    "core:window:allow-outer-position",
    "core:window:allow-outer-size",
};
// The one capability: both application windows get the same permissions, for local pages. A window
// with another label gets none until its label is added to kAppWindows.
constexpr Capability kCapabilities[] = {{"default", kAppWindows, kDefaultCapabilityPermissions, true}};

// --- resolution ----------------------------------------------------------------------------------

std::string dashed(sv command) {
    // Turns "set_theme" into "set-theme". The way back is not needed: the Resolver compares dashed
    // names and builds the key from the original command.
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::string command_key(sv manifest, sv command) {
    // Drops the five characters of "core:", so "core:window" and "close" give
    // "plugin:window|close", while "dialog" stays whole. A plugin manifest named "window" would
    // therefore share keys with "core:window".
    sv plugin = manifest.starts_with("core:") ? manifest.substr(5) : manifest;
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

// Turns permission names into command keys. It holds views of the tables it was given, so those
// have to outlive it.
struct Resolver {
    std::span<const PermissionManifest> manifests;
    std::span<const ExtraPermission> extras;

    // A linear search, acceptable because the compiled tables are resolved once. The pointer
    // refers into the caller's table.
    const PermissionManifest* manifest(sv name) const {
        for (const auto& m : manifests)
            if (m.name == name) return &m;
        return nullptr;
    }

    // Appends the keys a permission allows; "<manifest>:<name>", where the manifest may itself hold
    // colons ("core:window:allow-close").
    std::expected<void, std::string> expand(sv identifier, std::vector<std::string>& allowed,
                                            std::vector<std::string>& denied, std::set<std::string>& visiting) const {
        // The last colon splits manifest from name: "core:window:allow-close" gives "core:window"
        // and "allow-close". Splitting at the first would look for a permission
        // "window:allow-close" in "core".
        auto colon = identifier.rfind(':');
        if (colon == sv::npos) return std::unexpected("permission without a plugin: " + std::string(identifier));
        sv manifest_name = identifier.substr(0, colon);
        sv name = identifier.substr(colon + 1);
        const PermissionManifest* m = manifest(manifest_name);
        if (!m) return std::unexpected("unknown permission manifest: " + std::string(manifest_name));

        // "default" is reserved for the set and handled before the commands, since it matches
        // neither an allow nor a deny name.
        if (name == "default") {
            // A set still being expanded is already in `visiting`, so a failed insert means that
            // it was reached from within itself. Without this, such a cycle would recurse without
            // end.
            if (!visiting.insert(std::string(identifier)).second)
                return std::unexpected("permission set includes itself: " + std::string(identifier));
            for (sv member : m->default_set) {
                // A member without a colon belongs to the same manifest: "allow-close" in
                // "core:resources" becomes "core:resources:allow-close". One with a colon, such as
                // "core:path:default", is already complete, which lets "core" gather the sets of
                // other manifests.
                std::string qualified = member.find(':') == sv::npos
                                            ? std::string(manifest_name) + ":" + std::string(member)
                                            : std::string(member);
                TRY(expand(qualified, allowed, denied, visiting));
            }
            // Removed once finished, so that the same set can be reached again by another route.
            // Only a set inside itself is an error.
            visiting.erase(std::string(identifier));
            return {};
        }
        // The dashed form of each command is compared with the whole name, so "allow-set-icon"
        // does not also match "set_icon_as_template". The first match ends the search.
        for (sv command : m->commands) {
            if (name == "allow-" + dashed(command)) {
                allowed.push_back(command_key(manifest_name, command));
                return {};
            }
            if (name == "deny-" + dashed(command)) {
                denied.push_back(command_key(manifest_name, command));
                return {};
            }
        }
        // Reached only when no command matched, so an extra permission cannot replace one derived
        // from a command.
        for (const auto& extra : extras) {
            if (extra.manifest == manifest_name && extra.name == name) {
                allowed.push_back(command_key(manifest_name, extra.command));
                return {};
            }
        }
        // A typing error in a table thus stops resolution instead of silently granting less than
        // was written.
        return std::unexpected("unknown permission: " + std::string(identifier));
    }
};

bool valid_label_pattern(sv pattern) {
    // An empty pattern is refused here because std::all_of is true for an empty range and would
    // accept it.
    if (pattern.empty()) return false;
    return std::all_of(pattern.begin(), pattern.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '/' || c == ':' || c == '*' || c == '?';
    });
}

}  // namespace

// The spans returned here and below refer to constants with static storage, so callers may keep
// them.
std::span<const PermissionManifest> permission_manifests() { return kManifests; }
std::span<const ExtraPermission> extra_permissions() { return kExtraPermissions; }
std::span<const Capability> enabled_capabilities() { return kCapabilities; }

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with one backtrack point: enough for '*' and '?'.
    std::size_t p = 0, l = 0, star = sv::npos, mark = 0;
    // `p` walks the pattern and `l` the label. For "a*c" and "abcc", the star first takes nothing,
    // then "b", then "bc", until the last "c" ends both together.
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Remembers the star and the label position where its match begins, and first tries to
            // let it match nothing. A later star overwrites the earlier one, so a single backtrack
            // point is kept.
            star = p++;
            mark = l;
        } else if (star != sv::npos) {
            // On a mismatch the star takes one more character: the pattern resumes just behind it
            // and the label one place further than at the last try.
            p = star + 1;
            l = ++mark;
        } else {
            // No star to fall back on: the pattern "main" fails here for the label "main-2",
            // because the pattern ends while the label goes on.
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The label is used up, so what remains of the pattern may only have been stars: "main*"
    // matches "main", while "main?" does not.
    return p == pattern.size();
}

// Takes its tables as arguments, so other tables than the compiled ones can be resolved. The first
// error ends it, and no partly filled result is returned.
std::expected<AccessControl, std::string> AccessControl::resolve(std::span<const PermissionManifest> manifests,
                                                                 std::span<const ExtraPermission> extras,
                                                                 std::span<const Capability> capabilities) {
    AccessControl acl;
    // Records the commands of all manifests before any capability is read, so a command that
    // nobody may run is still known.
    for (const auto& m : manifests)
        for (sv command : m.commands) acl.known_.push_back(command_key(m.name, command));
    // knows() uses a binary search, which requires this order; keys must not be added afterwards
    // without sorting again.
    std::sort(acl.known_.begin(), acl.known_.end());

    Resolver resolver{manifests, extras};
    // Gathered over all capabilities and applied after the loop, so that the order of the
    // capabilities does not matter.
    std::set<std::string> denied_everywhere;
    for (const auto& capability : capabilities) {
        // Patterns are checked before the permissions are expanded, so an invalid label is
        // reported ahead of an unknown permission in the same capability.
        for (sv pattern : capability.windows)
            if (!valid_label_pattern(pattern))
                return std::unexpected("invalid window label pattern: " + std::string(pattern));
        std::vector<std::string> allowed, denied;
        // One set serves all permissions of the capability: expand() removes what it inserted when
        // it succeeds, and an error leaves the function altogether.
        std::set<std::string> visiting;
        for (sv permission : capability.permissions) TRY(resolver.expand(permission, allowed, denied, visiting));
        // Copies the window patterns into strings owned by the grant, so the result does not
        // depend on the capability table after resolution.
        CommandGrant grant{std::vector<std::string>(capability.windows.begin(), capability.windows.end()),
                           capability.local};
        // Grants for a key add up: when two capabilities allow it for different windows, each
        // window is accepted through its own grant.
        for (auto& key : allowed) acl.allowed_[key].push_back(grant);
        // The denied key loses its grants for every window, not just for the windows of the
        // capability that denies it.
        denied_everywhere.insert(denied.begin(), denied.end());
    }
    // A deny anywhere wins over every allow.
    for (const auto& key : denied_everywhere) acl.allowed_.erase(key);
    return acl;
}

const AccessControl& AccessControl::compiled() {
    // A function-local static is initialized once, on first use, even when several threads arrive
    // together; the others wait for it. If the initializer throws, the next call tries again.
    static const AccessControl acl = [] {
        auto resolved = resolve(kManifests, kExtraPermissions, kCapabilities);
        // The constants above are fixed at build time; a failure here is a programming error.
        if (!resolved) throw std::logic_error("access control does not resolve: " + resolved.error());
        // Moves the tables out of the std::expected, which a plain return of the dereferenced
        // value would copy.
        return std::move(*resolved);
    }();
    return acl;
}

// Tells only that a manifest lists the command, not that anyone may run it. The key must be in the
// exact form that command_key builds.
bool AccessControl::knows(std::string_view key) const { return std::binary_search(known_.begin(), known_.end(), key); }

std::expected<void, std::string> AccessControl::check(std::string_view key, std::string_view label,
                                                      bool is_local_origin) const {
    // A key without an entry was never allowed, or was erased by a deny; both end in the same
    // refusal below.
    auto it = allowed_.find(std::string(key));
    if (it != allowed_.end()) {
        for (const auto& grant : it->second) {
            // Remote pages are never granted anything: the build has no remote address patterns.
            if (!grant.local || !is_local_origin) continue;
            // One matching pattern in one local grant is enough. With the compiled capability, the
            // label "main" passes for "plugin:window|close" and the label "other" does not.
            for (const auto& pattern : grant.windows)
                if (window_pattern_matches(pattern, label)) return {};
        }
    }
    // The text does not say whether the key, the window or the origin was the reason.
    return std::unexpected("Command " + std::string(key) + " not allowed by ACL");
}

// Answers an unknown key with the refusal text too; authorize_plugin_command separates the two
// cases.
std::expected<void, std::string> check_plugin_command(std::string_view key, std::string_view label,
                                                      bool is_local_origin) {
    return AccessControl::compiled().check(key, label, is_local_origin);
}

// As with the check above, the first call of either one resolves the tables, so it can throw if
// they do not resolve.
bool is_known_plugin_command(std::string_view key) { return AccessControl::compiled().knows(key); }

// Only builds the text and looks nothing up, so the caller must already know that the command is
// missing.
std::string plugin_command_not_found(std::string_view key) { return "Command " + std::string(key) + " not found"; }

std::expected<void, std::string> authorize_plugin_command(std::string_view key, std::string_view label,
                                                          bool is_local_origin) {
    // Tested first so that a mistyped command is answered as "not found". The check alone would
    // report "plugin:window|clsoe" as not allowed and suggest a missing permission.
    if (!is_known_plugin_command(key)) return std::unexpected(plugin_command_not_found(key));
    return check_plugin_command(key, label, is_local_origin);
}

}  // namespace orvane_lib::context
