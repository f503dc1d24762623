// The system-wide shortcuts of screen capture and link input, the tray labels that show them, and
// how each feature was last started (shortcut or tray), which the front end reads once.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "backend/capture/capture_state.hpp"
#include "backend/records/services.hpp"
#include "desktop/app.hpp"

namespace orvane_lib::capture {

inline constexpr const char* kDefaultCaptureShortcut = "Alt+X";
inline constexpr const char* kDefaultLinkShortcut = "Alt+L";

std::string_view feature_word(Feature feature);

// Registers `shortcut` for the feature in place of its current one: the registered text, or the
// error text "register <feature> shortcut <text>: <plugin's text>" (the earlier shortcut then
// stays registered and current), or "empty shortcut".
std::expected<std::string, std::string> register_feature_shortcut(desktop::App& app, Feature feature,
                                                                  const std::string& shortcut);
// The page's choice for the feature (its default when none is given), with the tray labels
// refreshed whether or not the registration took.
std::expected<void, std::string> set_feature_shortcut(desktop::App& app, Feature feature,
                                                      const std::optional<std::string>& shortcut);
// Alt+X and Alt+L; a refusal is only logged.
void register_default_shortcuts(desktop::App& app);
void refresh_tray_shortcut_labels(desktop::App& app);

records::ShortcutStatus shortcut_status(desktop::App& app, Feature feature);

void record_feature_trigger(desktop::App& app, Feature feature, TriggerSource source);
// The feature's last trigger, taken out; nullopt for an unknown feature word or none recorded.
std::optional<records::FeatureUsageTrigger> take_feature_usage_trigger(desktop::App& app, std::string_view feature);

}  // namespace orvane_lib::capture
