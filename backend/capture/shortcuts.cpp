/*
 * Binds a system-wide key combination to each of two features and starts the feature when it is
 * pressed. register_feature_shortcut swaps the combination in the plugin and records the outcome
 * in the feature's slot, which the tray labels and shortcut_status then read. A start by shortcut
 * also leaves a timestamped trigger in CaptureState, which take_feature_usage_trigger hands out
 * once. Each slot has its own mutex, while the triggers share one.
 */
#include "backend/capture/shortcuts.hpp"

#include <limits>

#include "backend/capture/quick_import.hpp"
#include "backend/capture/tray_items.hpp"
#include "desktop/global_shortcut.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::capture {
namespace {

auto shortcut_log() { return desktop::log::target("orvane_lib::capture"); }

// Returns a reference without locking: the caller locks the slot's mutex before touching its
// fields and keeps the state alive meanwhile. trigger_of works alike with triggers_mutex.
ShortcutSlot& slot_of(CaptureState& state, Feature feature) {
    return feature == Feature::Capture ? state.capture_shortcut : state.link_shortcut;
}

std::optional<FeatureTrigger>& trigger_of(CaptureState& state, Feature feature) {
    return feature == Feature::Capture ? state.capture_trigger : state.link_trigger;
}

desktop::ShortcutHandler handler_for(desktop::App& app, Feature feature) {
    return [&app, feature](desktop::ShortcutEvent event) {
        // Other events are dropped, so that one key press starts the feature once.
        if (event != desktop::ShortcutEvent::Pressed) return;
        record_feature_trigger(app, feature, TriggerSource::Shortcut);
        if (feature == Feature::Link) open_link_input(app);
        else start_quick_capture(app);
    };
}

std::expected<void, std::string> plugin_register(desktop::App& app, Feature feature, const std::string& shortcut) {
    auto plugin = desktop::global_shortcut_plugin(app);
    if (!plugin) return std::unexpected(std::string("global shortcuts are not available"));
    return plugin->register_shortcut(shortcut, handler_for(app, feature));
}

}  // namespace

std::string_view feature_word(Feature feature) { return feature == Feature::Capture ? "capture" : "link"; }

std::expected<std::string, std::string> register_feature_shortcut(desktop::App& app, Feature feature,
                                                                  const std::string& shortcut) {
    if (shortcut.empty()) return std::unexpected(std::string("empty shortcut"));
    auto state = app.try_state<CaptureState>();
    if (!state) return std::unexpected(std::string("capture state is not available"));
    auto& slot = slot_of(*state, feature);
    std::optional<std::string> current;
    bool failed_before = false;
    {
        std::lock_guard lock(slot.mutex);
        current = slot.current;
        failed_before = slot.error.has_value();
    }
    // Already in force. After an earlier failure the same text is tried again instead, and success
    // then clears slot.error.
    if (!failed_before && current == shortcut) return shortcut;
    auto plugin = desktop::global_shortcut_plugin(app);
    // The old combination is released before the new one is claimed; a refusal to release it does
    // not stop the change.
    if (current && plugin) (void)plugin->unregister_shortcut(*current);

    if (auto registered = plugin_register(app, feature, shortcut); !registered) {
        std::string error = "register " + std::string(feature_word(feature)) + " shortcut " + shortcut + ": " +
                            registered.error();
        std::lock_guard lock(slot.mutex);
        slot.error = error;
        // The earlier shortcut goes back. When it was this very text, or cannot be taken again,
        // it is registered no longer and the slot must not claim it.
        if (slot.current) {
            // Say Alt+X is current and Alt+Q is refused: Alt+X is registered again and stays
            // current, with the error kept beside it. If Alt+X itself was being retried, it has
            // just been refused, so the slot is emptied.
            const bool restored = *slot.current != shortcut && plugin_register(app, feature, *slot.current);
            if (!restored) slot.current.reset();
        }
        return std::unexpected(error);
    }
    {
        std::lock_guard lock(slot.mutex);
        slot.current = shortcut;
        slot.error.reset();
    }
    shortcut_log()->info("{} shortcut registered: {}", feature_word(feature), shortcut);
    return shortcut;
}

std::expected<void, std::string> set_feature_shortcut(desktop::App& app, Feature feature,
                                                      const std::optional<std::string>& shortcut) {
    const char* fallback = feature == Feature::Capture ? kDefaultCaptureShortcut : kDefaultLinkShortcut;
    // Only a missing value means the default; a text that is present but empty is passed on and
    // refused.
    auto registered = register_feature_shortcut(app, feature, shortcut.value_or(fallback));
    // Done before the result is looked at, since a failed change can empty the slot and so alter
    // the label.
    refresh_tray_shortcut_labels(app);
    if (!registered) return std::unexpected(registered.error());
    return {};
}

void register_default_shortcuts(desktop::App& app) {
    if (auto r = register_feature_shortcut(app, Feature::Capture, kDefaultCaptureShortcut); !r)
        shortcut_log()->warn("failed to register default capture shortcut: {}", r.error());
    if (auto r = register_feature_shortcut(app, Feature::Link, kDefaultLinkShortcut); !r)
        shortcut_log()->warn("failed to register default link shortcut: {}", r.error());
}

void refresh_tray_shortcut_labels(desktop::App& app) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    std::optional<std::string> capture, link;
    {
        // The two slot locks are never held together, and both are released before the tray is
        // called.
        std::lock_guard lock(state->capture_shortcut.mutex);
        capture = state->capture_shortcut.current;
    }
    {
        std::lock_guard lock(state->link_shortcut.mutex);
        link = state->link_shortcut.current;
    }
    refresh_tray_capture_item_text(app, capture);
    refresh_tray_link_item_text(app, link);
}

records::ShortcutStatus shortcut_status(desktop::App& app, Feature feature) {
    auto state = app.try_state<CaptureState>();
    if (!state) return {};
    auto& slot = slot_of(*state, feature);
    // One lock covers both fields, so they match each other. Both can be set: the restored
    // shortcut and the error of the refused one.
    std::lock_guard lock(slot.mutex);
    return {slot.current, slot.error};
}

void record_feature_trigger(desktop::App& app, Feature feature, TriggerSource source) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    std::lock_guard lock(state->triggers_mutex);
    // A new trigger overwrites one not yet read. The steady clock keeps the elapsed time right
    // even if the system time is changed.
    trigger_of(*state, feature) = FeatureTrigger{source, std::chrono::steady_clock::now()};
}

std::optional<records::FeatureUsageTrigger> take_feature_usage_trigger(desktop::App& app, std::string_view feature) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = feature.find_first_not_of(kSpace);
    feature = first == std::string_view::npos ? std::string_view() : feature.substr(first);
    // For blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty
    // and matches no feature.
    feature = feature.substr(0, feature.find_last_not_of(kSpace) + 1);
    Feature which;
    if (feature == "capture") which = Feature::Capture;
    else if (feature == "link") which = Feature::Link;
    else return std::nullopt;
    auto state = app.try_state<CaptureState>();
    if (!state) return std::nullopt;
    std::optional<FeatureTrigger> taken;
    {
        std::lock_guard lock(state->triggers_mutex);
        // Read and cleared under one lock, so two callers cannot receive the same trigger.
        taken = std::exchange(trigger_of(*state, which), std::nullopt);
    }
    if (!taken) return std::nullopt;
    const auto elapsed = std::chrono::steady_clock::now() - taken->time;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return records::FeatureUsageTrigger{std::string(feature_word(which)),
                                        taken->source == TriggerSource::Shortcut ? "shortcut" : "tray",
                                        ms < 0 ? 0 : static_cast<std::uint64_t>(ms)};
}

}  // namespace orvane_lib::capture
