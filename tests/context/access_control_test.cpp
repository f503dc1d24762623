// Which plugin commands the two windows may call, as resolved from the manifests and the one
// capability, and how calls are refused.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backend/context/access_control.hpp"

namespace {

using namespace orvane_lib::context;

// The allowed list the application is meant to have, plugin by plugin.
const std::map<std::string, std::string> kExpectedAllowed = {
    {"app",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
     "framework_version"},
    {"autostart", "disable enable is_enabled"},
    {"clipboard-manager", "read_image write_image write_text"},
    {"dialog", "message open save"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "encode_webp from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active request_permission show"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"shell", "open"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "activity_name available_monitors close current_monitor cursor_position get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
     "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible minimize monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor scene_identifier set_focus set_size set_theme show start_dragging theme title "
     "toggle_maximize"},
};

// Turns the table into full command keys: the entry for "dialog" with "message open save" gives
// "plugin:dialog|message", "plugin:dialog|open" and "plugin:dialog|save". A set is returned so
// that the order of the words in the table has no effect on the comparison.
std::set<std::string> expected_keys() {
    std::set<std::string> keys;
    for (const auto& [plugin, commands] : kExpectedAllowed) {
        std::istringstream words(commands);
        // Extraction splits on whitespace alone. Adjacent string literals join without a gap, so a
        // table line that continues on the next must end in a space; without it two names would
        // fuse into one command.
        for (std::string command; words >> command;) keys.insert("plugin:" + plugin + "|" + command);
    }
    return keys;
}

// Collects the keys a manifest declares, whether or not the capability grants them. A name that
// matches no manifest gives an empty list, not an error, so the caller has to check that something
// came back.
std::vector<std::string> manifest_keys(std::string_view manifest) {
    std::vector<std::string> keys;
    for (const auto& m : permission_manifests())
        if (m.name == manifest)
            for (auto command : m.commands)
                keys.push_back("plugin:" + std::string(manifest) + "|" + std::string(command));
    return keys;
}

TEST(AccessControlList, ResolvesToExactlyTheAllowedCommandsForBothWindowsFromLocalPages) {
    // The resolved list is reduced to its keys and compared as a whole set, so the test fails both
    // when an expected command is lost and when an extra one becomes allowed. A command added to
    // the capability on purpose needs an entry in kExpectedAllowed too.
    const auto& allowed = AccessControl::compiled().allowed();
    std::set<std::string> keys;
    for (const auto& [key, grants] : allowed) keys.insert(key);
    EXPECT_EQ(keys, expected_keys());

    for (const auto& [key, grants] : allowed) {
        SCOPED_TRACE(key);
        // With no grants the loop below would check nothing and pass, so an empty list stops the
        // test here.
        ASSERT_FALSE(grants.empty());
        for (const auto& grant : grants) {
            // Vector equality includes the order, so "main" has to come before "quick-import" in
            // each grant.
            EXPECT_EQ(grant.windows, (std::vector<std::string>{"main", "quick-import"}));
            EXPECT_TRUE(grant.local);
        }
        // Granted by the window default set and once more by name.
        bool twice = key == "plugin:window|outer_position" || key == "plugin:window|outer_size";
        // Grants from different permissions are kept side by side and not merged, so the count
        // shows how many permissions lead to a command. A default set that begins to include
        // another command granted by name would change its count from 1 to 2.
        EXPECT_EQ(grants.size(), twice ? 2u : 1u);
    }
}

// Asks both entry points for the same keys, because either one could refuse a call by itself. The
// sample mixes window controls with shell, clipboard, dialog and app commands.
TEST(AccessControlList, WindowControlsWorkFromBothWindows) {
    for (const char* window : {"main", "quick-import"}) {
        for (const char* key : {"plugin:window|start_dragging", "plugin:window|minimize",
                                "plugin:window|toggle_maximize", "plugin:window|close", "plugin:shell|open",
                                "plugin:clipboard-manager|write_text", "plugin:dialog|save", "plugin:app|version"}) {
            SCOPED_TRACE(std::string(window) + " " + key);
            EXPECT_TRUE(check_plugin_command(key, window, true));
            EXPECT_TRUE(authorize_plugin_command(key, window, true));
        }
    }
}

TEST(AccessControlList, RefusesWhatTheCapabilityDoesNotGrant) {
    // These commands are declared by a manifest but left out of the capability. That is why the
    // refusal below reads "not allowed by ACL" and not "not found".
    std::vector<std::string> refused = {"plugin:shell|execute",
                                        "plugin:shell|spawn",
                                        "plugin:clipboard-manager|read_text",
                                        "plugin:clipboard-manager|clear",
                                        "plugin:window|hide",
                                        "plugin:window|set_position",
                                        "plugin:webview|create_webview_window",
                                        "plugin:log|log",
                                        "plugin:wdio|execute"};
    for (const auto& manifest : {"global-shortcut", "updater"})
        for (const auto& key : manifest_keys(manifest)) refused.push_back(key);
    // Nine keys are written out above, so a size above 9 shows that the manifest loop added at
    // least one. If both manifest names were misspelt, manifest_keys would return empty lists and
    // the size would stay at 9.
    ASSERT_GT(refused.size(), 9u) << "the global-shortcut and updater manifests list their commands";

    for (const char* window : {"main", "quick-import"}) {
        for (const auto& key : refused) {
            SCOPED_TRACE(std::string(window) + " " + key);
            // Being known is separate from being allowed. This check pins the reason for the
            // refusal: the command exists, and the window has no grant for it.
            EXPECT_TRUE(is_known_plugin_command(key));
            auto result = authorize_plugin_command(key, window, true);
            // The error may be read only when the result holds no value, so a command that is
            // wrongly allowed has to end the test before the next line.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Command " + key + " not allowed by ACL");
        }
    }
}

TEST(AccessControlList, OtherWindowsAndRemotePagesGetNothing) {
    for (const auto& key : expected_keys()) {
        SCOPED_TRACE(key);
        // The labels come close to the real ones: "main2" extends one, "Main" differs in case,
        // "quick" is a cut prefix and "" is empty. A label therefore has to match in full and with
        // the same case.
        for (const char* window : {"settings", "main2", "Main", "quick", ""}) {
            auto result = check_plugin_command(key, window, true);
            ASSERT_FALSE(result) << window;
            EXPECT_EQ(result.error(), "Command " + key + " not allowed by ACL");
        }
        // The label is right here and just the last argument differs: a page that is not local
        // gets nothing from grants made for local pages.
        EXPECT_FALSE(check_plugin_command(key, "main", false));
    }
}

TEST(AccessControlList, CommandsNoManifestHoldsAreNotFound) {
    // The keys fail in different ways: an unknown command of a known plugin, an unknown plugin, no
    // command part, no "plugin:" prefix, an additional "core:" part, and an empty key. The key is
    // put into the message unchanged, so the empty one gives "Command  not found" with two spaces.
    for (const char* key : {"plugin:window|fly", "plugin:unknown|open", "plugin:window", "window|close",
                            "plugin:core:window|close", ""}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(is_known_plugin_command(key));
        auto result = authorize_plugin_command(key, "main", true);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::string("Command ") + key + " not found");
    }
}

// Resolves small hand-made manifests in place of the compiled ones, so the rules are tested apart
// from the real permission list.
TEST(AccessControlResolution, DenyWinsAndBrokenReferencesFail) {
    constexpr std::string_view commands[] = {"run", "stop"};
    constexpr std::string_view defaults[] = {"allow-run", "allow-stop"};
    // The manifest lists bare command names, while permissions refer to them as "allow-run" or
    // "deny-stop". The "default" permission stands for the names in the defaults list.
    PermissionManifest manifests[] = {{"demo", commands, defaults}};
    constexpr std::string_view windows[] = {"tool-*"};

    // "demo:default" expands to allow-run and allow-stop, and "demo:deny-stop" then applies to the
    // same windows. So "run" stays allowed for "tool-1", and "stop" is refused although it was
    // also granted.
    constexpr std::string_view with_deny[] = {"demo:default", "demo:deny-stop"};
    Capability deny_capability[] = {{"c", windows, with_deny, true}};
    auto acl = AccessControl::resolve(manifests, {}, deny_capability);
    ASSERT_TRUE(acl) << acl.error();
    EXPECT_TRUE(acl->check("plugin:demo|run", "tool-1", true));
    EXPECT_FALSE(acl->check("plugin:demo|run", "main", true));
    EXPECT_FALSE(acl->check("plugin:demo|stop", "tool-1", true));
    // A denied command is still known, since a denial takes away the right to call it and not its
    // existence.
    EXPECT_TRUE(acl->knows("plugin:demo|stop"));

    // Each reference breaks at a different point: the manifest exists but has no such command, the
    // manifest itself is missing, or the name has no plugin part. One bad reference fails the
    // whole resolution; it is not skipped.
    struct Broken {
        std::string_view permission;
        std::string error;
    } broken[] = {
        {"demo:allow-fly", "unknown permission: demo:allow-fly"},
        {"other:default", "unknown permission manifest: other"},
        {"allow-run", "permission without a plugin: allow-run"},
    };
    for (const auto& b : broken) {
        std::string_view permissions[] = {b.permission};
        Capability capability[] = {{"c", windows, permissions, true}};
        auto result = AccessControl::resolve(manifests, {}, capability);
        ASSERT_FALSE(result) << b.permission;
        EXPECT_EQ(result.error(), b.error);
    }

    // An empty window pattern is an error and not a pattern that matches nothing. The permissions
    // are the ones that resolved above, so the failure can come only from the pattern.
    constexpr std::string_view bad_windows[] = {""};
    Capability bad_pattern[] = {{"c", bad_windows, with_deny, true}};
    EXPECT_FALSE(AccessControl::resolve(manifests, {}, bad_pattern));
}

// A pattern has to cover the whole label. "*" stands for any run of characters, including none,
// which is why "quick-*" matches "quick-" and "*" matches an empty label; "?" takes one character.
// In "a*b*c" against "aXbYbZc" the stars absorb the additional "b" between them.
TEST(AccessControlResolution, WindowPatterns) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    } cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mai", false},
        {"quick-*", "quick-import", true},
        {"quick-*", "quick-", true},
        {"*", "", true},
        {"q?ick-import", "quick-import", true},
        {"*-import", "main", false},
        {"a*b*c", "aXbYbZc", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_pattern_matches(c.pattern, c.label), c.match) << c.pattern << " " << c.label;
}

}  // namespace
