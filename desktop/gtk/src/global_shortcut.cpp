// The "global-shortcut" plugin on keybinder: X11 key grabs on the root window. Wayland lets no
// client grab keys, so there every registration fails with a text that says why.
#include <gtk/gtk.h>
#include <keybinder.h>

#include <map>
#include <string_view>

#include "desktop/global_shortcut.hpp"
#include "desktop/gtk_plugins.hpp"

namespace desktop {
namespace {

// "Alt+X" in keybinder's notation ("<Alt>X"); nullopt when a part is not understood.
std::optional<std::string> to_accelerator(const std::string& shortcut) {
    // All parts but the last are modifiers and the last is the key: "CmdOrCtrl+Shift+Space" splits
    // into three and becomes "<Control><Shift>space".
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto plus = shortcut.find('+', start);
        // A trailing "+" is the plus key itself ("Ctrl++").
        if (plus == shortcut.size() - 1 && plus > start) plus = std::string::npos;
        parts.push_back(shortcut.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string lower;
        // The ASCII version ignores the locale; a Turkish one could otherwise change how the "I"
        // in "SHIFT" is lowered.
        for (char c : parts[i]) lower += static_cast<char>(g_ascii_tolower(c));
        if (lower == "alt" || lower == "option") out += "<Alt>";
        else if (lower == "ctrl" || lower == "control" || lower == "commandorcontrol" || lower == "cmdorctrl")
            out += "<Control>";
        else if (lower == "shift") out += "<Shift>";
        else if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command") out += "<Super>";
        else return std::nullopt;
    }
    // Unlike the modifiers, the key keeps its case, because GDK key names are case-sensitive.
    const std::string& key = parts.back();
    if (key.empty()) return std::nullopt;
    if (key == "Space" || key == "space") out += "space";
    else if (key == "+") out += "plus";
    else out += key;
    guint keyval = 0;
    GdkModifierType mods{};
    // Parsed only as a check: an unknown key name gives keyval 0. The values are dropped, since
    // keybinder takes the text.
    gtk_accelerator_parse(out.c_str(), &keyval, &mods);
    if (keyval == 0) return std::nullopt;
    return out;
}

// Goes by the type of the display GDK opened; without a display the answer is false.
bool x11_session() {
    auto* display = gdk_display_get_default();
    return display && std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkX11Display";
}

class KeybinderShortcuts final : public GlobalShortcutPlugin {
public:
    // The session is checked first, so keybinder is never initialised on another backend. The
    // handler is told of presses only.
    std::expected<void, std::string> register_shortcut(const std::string& shortcut, ShortcutHandler handler) override {
        if (!x11_session())
            return std::unexpected(std::string("global shortcuts need an X11 session; this is not one"));
        ensure_init();
        auto accelerator = to_accelerator(shortcut);
        if (!accelerator) return std::unexpected("cannot parse shortcut " + shortcut);
        if (bound_.contains(shortcut)) return std::unexpected("shortcut " + shortcut + " is already registered");
        // On the heap because the binding outlives this call. Once bound, it is freed by the
        // notify function passed along with it; after a failed bind it is freed here.
        auto* held = new ShortcutHandler(std::move(handler));
        if (!keybinder_bind_full(
                accelerator->c_str(),
                [](const char*, void* data) { (*static_cast<ShortcutHandler*>(data))(ShortcutEvent::Pressed); }, held,
                [](void* data) { delete static_cast<ShortcutHandler*>(data); })) {
            delete held;
            return std::unexpected("shortcut " + shortcut + " is taken by another program");
        }
        // Recorded only after the bind succeeded, so a failed shortcut can be tried again.
        bound_[shortcut] = *accelerator;
        return {};
    }

    std::expected<void, std::string> unregister_shortcut(const std::string& shortcut) override {
        auto it = bound_.find(shortcut);
        if (it == bound_.end()) return std::unexpected("shortcut " + shortcut + " is not registered");
        // Unbinding needs the accelerator text used to bind, not the shortcut as the caller wrote
        // it. It is read from the entry, so the erase comes after.
        keybinder_unbind_all(it->second.c_str());
        bound_.erase(it);
        return {};
    }

private:
    // Put off until the first registration, so a program without shortcuts never sets up
    // keybinder.
    void ensure_init() {
        if (initialised_) return;
        keybinder_init();
        initialised_ = true;
    }

    bool initialised_ = false;
    std::map<std::string, std::string> bound_;  // shortcut text -> accelerator
};

}  // namespace

std::shared_ptr<Plugin> make_global_shortcut_plugin() { return std::make_shared<KeybinderShortcuts>(); }

}  // namespace desktop
