// Which plugin commands ("plugin:<plugin>|<command>") a page may call. The permission manifests
// of every plugin and core module in the build, and the one capability the application enables,
// are resolved once into the list of allowed commands with the windows that may call each.
// The application's own commands are not subject to this list.
#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_lib::context {

// One plugin's (or core module's) permissions: "allow-<command>" and "deny-<command>" for each
// command (underscores written as dashes), any extra allow-permissions, and its "default" set.
struct PermissionManifest {
    std::string_view name;  // "shell", "core:window"
    std::span<const std::string_view> commands;
    std::span<const std::string_view> default_set;  // "allow-open", or another set: "core:path:default"
};

struct ExtraPermission {
    std::string_view manifest;
    std::string_view name;     // "allow-ask"
    std::string_view command;  // the command it allows
};

struct Capability {
    std::string_view identifier;
    std::span<const std::string_view> windows;      // window-label patterns ('*' and '?' wildcards)
    std::span<const std::string_view> permissions;  // "<manifest>:<permission or set>"
    bool local = true;                              // applies to pages of the application's own origin
};

std::span<const PermissionManifest> permission_manifests();
std::span<const ExtraPermission> extra_permissions();
std::span<const Capability> enabled_capabilities();

struct CommandGrant {
    std::vector<std::string> windows;
    bool local = true;
};

class AccessControl {
public:
    // Fails with a text naming the first permission, set or pattern that does not resolve.
    static std::expected<AccessControl, std::string> resolve(std::span<const PermissionManifest> manifests,
                                                             std::span<const ExtraPermission> extras,
                                                             std::span<const Capability> capabilities);
    // The application's resolved data; resolution of the compiled-in constants cannot fail.
    static const AccessControl& compiled();

    // Allowed command key to its grants.
    const std::map<std::string, std::vector<CommandGrant>>& allowed() const { return allowed_; }
    bool knows(std::string_view command_key) const;
    std::expected<void, std::string> check(std::string_view command_key, std::string_view window_label,
                                           bool is_local_origin) const;

private:
    std::map<std::string, std::vector<CommandGrant>> allowed_;
    std::vector<std::string> known_;  // sorted
};

// "Command <key> not allowed by ACL" unless a grant names the window and the page is local.
std::expected<void, std::string> check_plugin_command(std::string_view command_key, std::string_view window_label,
                                                      bool is_local_origin);
// Whether any manifest of the build holds the command; the framework answers an unknown one with
// plugin_command_not_found.
bool is_known_plugin_command(std::string_view command_key);
std::string plugin_command_not_found(std::string_view command_key);
// Unknown commands first ("Command <key> not found"), then the access check.
std::expected<void, std::string> authorize_plugin_command(std::string_view command_key, std::string_view window_label,
                                                          bool is_local_origin);

// '*' matches any run of characters, '?' one character; everything else matches itself.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

}  // namespace orvane_lib::context
