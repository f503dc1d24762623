/*
 * Finds the application's shortcut plugin and provides a scripted one that keeps shortcuts in
 * memory, where press plays the part of the keyboard. Handlers, planned refusals and the call
 * record share one mutex.
 */
#include "desktop/global_shortcut.hpp"

namespace desktop {

std::shared_ptr<GlobalShortcutPlugin> global_shortcut_plugin(const App& app) {
    for (const auto& plugin : app.plugins())
        if (auto shortcuts = std::dynamic_pointer_cast<GlobalShortcutPlugin>(plugin)) return shortcuts;
    return nullptr;
}

std::expected<void, std::string> ScriptedShortcutPlugin::register_shortcut(const std::string& shortcut,
                                                                           ShortcutHandler handler) {
    std::lock_guard lock(mutex_);
    // Recorded before the checks, so refused attempts show up in calls() too.
    calls_.push_back("register " + shortcut);
    // A planned refusal wins over the duplicate check.
    if (auto refused = refusals_.find(shortcut); refused != refusals_.end()) return std::unexpected(refused->second);
    if (handlers_.contains(shortcut)) return std::unexpected("shortcut " + shortcut + " is already registered");
    handlers_[shortcut] = std::make_shared<ShortcutHandler>(std::move(handler));
    return {};
}

std::expected<void, std::string> ScriptedShortcutPlugin::unregister_shortcut(const std::string& shortcut) {
    std::lock_guard lock(mutex_);
    calls_.push_back("unregister " + shortcut);
    if (handlers_.erase(shortcut) == 0) return std::unexpected("shortcut " + shortcut + " is not registered");
    return {};
}

// Affects later registrations only; an existing one stays. Without a text, the planned refusal is
// lifted.
void ScriptedShortcutPlugin::refuse(const std::string& shortcut, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    if (text) refusals_[shortcut] = std::move(*text);
    else refusals_.erase(shortcut);
}

bool ScriptedShortcutPlugin::press(const std::string& shortcut) {
    std::shared_ptr<ShortcutHandler> handler;
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find(shortcut);
        if (it == handlers_.end()) return false;
        // The shared pointer keeps the handler alive outside the lock, so it may unregister itself
        // on Pressed and still receive Released.
        handler = it->second;
    }
    (*handler)(ShortcutEvent::Pressed);
    (*handler)(ShortcutEvent::Released);
    return true;
}

bool ScriptedShortcutPlugin::registered(const std::string& shortcut) const {
    std::lock_guard lock(mutex_);
    return handlers_.contains(shortcut);
}

std::vector<std::string> ScriptedShortcutPlugin::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace desktop
