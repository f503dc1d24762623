// The "global-shortcut" plugin: system-wide keyboard shortcuts with a handler each. Hosts give
// their own implementation (keybinder on the desktop, a scripted one in the headless host).
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app.hpp"

namespace desktop {

enum class ShortcutEvent { Pressed, Released };
using ShortcutHandler = std::function<void(ShortcutEvent)>;

class GlobalShortcutPlugin : public Plugin {
public:
    std::string name() const override { return "global-shortcut"; }
    // Takes the shortcut ("Alt+X") for `handler`, called on the main thread. The error is the
    // plugin's text: the shortcut cannot be parsed, or it cannot be taken.
    virtual std::expected<void, std::string> register_shortcut(const std::string& shortcut,
                                                               ShortcutHandler handler) = 0;
    virtual std::expected<void, std::string> unregister_shortcut(const std::string& shortcut) = 0;
};

// The application's global-shortcut plugin, or nullptr when it has none.
std::shared_ptr<GlobalShortcutPlugin> global_shortcut_plugin(const App& app);

// A stand-in that takes every shortcut unless a test scripted a refusal, and presses shortcuts
// on request. Used by the headless host.
class ScriptedShortcutPlugin final : public GlobalShortcutPlugin {
public:
    std::expected<void, std::string> register_shortcut(const std::string& shortcut, ShortcutHandler handler) override;
    std::expected<void, std::string> unregister_shortcut(const std::string& shortcut) override;

    // Refuses the shortcut with `text` from now on; nullopt takes refusals back.
    void refuse(const std::string& shortcut, std::optional<std::string> text);
    // Presses and releases the shortcut as a user would; false when it is not registered.
    bool press(const std::string& shortcut);
    bool registered(const std::string& shortcut) const;
    // Register and unregister calls so far, as "register Alt+X" / "unregister Alt+X".
    std::vector<std::string> calls() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ShortcutHandler>> handlers_;
    std::map<std::string, std::string> refusals_;
    std::vector<std::string> calls_;
};

}  // namespace desktop
