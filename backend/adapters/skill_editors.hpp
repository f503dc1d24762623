// The skill editors the application can start, and how they are found on this machine.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records/json/record_form.hpp"

namespace orvane_lib::adapters {

struct SkillEditorDescriptor {
    std::string_view id;
    std::string_view label;
    std::vector<std::string_view> candidates;  // path templates with one optional {NAME} placeholder
    std::optional<std::string_view> extra_argument;
};

// The editors' usual Linux install places, tried in order.
const std::vector<SkillEditorDescriptor>& skill_editors();

struct SkillEditorInfo {
    std::string id;
    std::string label;
};

std::vector<SkillEditorInfo> detect_installed_skill_editors();
// Starts the editor on `path`; the error texts are the user's.
std::expected<void, std::string> launch_editor(std::string_view editor_id, const std::string& path);

}  // namespace orvane_lib::adapters

namespace orvane_lib::records::json {
template <>
struct RecordDef<adapters::SkillEditorInfo> {
    static constexpr std::string_view name = "SkillEditorInfo";
    static inline const auto fields = std::make_tuple(field("id", &adapters::SkillEditorInfo::id),
                                                      field("label", &adapters::SkillEditorInfo::label));
};
}  // namespace orvane_lib::records::json
