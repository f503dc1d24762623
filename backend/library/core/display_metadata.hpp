// The values a user sets over what a skill's SKILL.md says (name, description, version) and its
// category tags: the normalisers and the tag rules that every writer of them applies, and the
// edit of one library skill's display values and tags.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"

namespace orvane_lib::library {

inline constexpr std::size_t kDisplayNameMaxChars = 120;
inline constexpr std::size_t kDisplayDescriptionMaxChars = 2000;
inline constexpr std::size_t kMaxLevel1Tags = 1;
inline constexpr std::size_t kMaxLevel2Tags = 3;

// Each: absent for absent or blank input, else the trimmed text, or the error text of a text over
// its limit ("显示名称最长 120 个字符", "技能简介最长 2000 个字符"). Lengths count Unicode scalar values.
std::expected<std::optional<std::string>, std::string> normalize_display_name(const std::optional<std::string>& input);
std::expected<std::optional<std::string>, std::string> normalize_display_description(
    const std::optional<std::string>& input);
// "1.2.3" after trimming and dropping every leading "v"/"V"; nothing left counts as absent.
// Anything but three non-empty runs of ASCII digits fails, naming the input exactly as passed.
std::expected<std::optional<std::string>, std::string> normalize_display_version(
    const std::optional<std::string>& input);

// At most one category and three of its secondary tags, each known and named once. The first
// broken rule is reported, in the order: repeats and unknown slugs (in list order), the two
// counts, a secondary tag without a category, a secondary tag of another category.
std::expected<void, std::string> validate_library_skill_tags(const std::vector<std::string>& tags);

struct DisplayMetadataEdit {
    std::optional<std::string> display_name{};
    std::optional<std::string> display_description{};
    std::optional<std::string> display_version{};
    std::optional<std::vector<std::string>> tags{};  // absent: tags stay as they are
};

// Normalises and validates everything first, then sets the values that are present (an absent one
// keeps its stored value) and, when given, replaces the tags. An id without a row answers
// "库记录不存在" and writes nothing. The values and the tags are separate statements: a failed tag
// write leaves the values written and reports the database's text.
std::expected<void, std::string> set_library_skill_display_metadata(db::Connection& c,
                                                                    std::string_view library_skill_id,
                                                                    const DisplayMetadataEdit& edit);

}  // namespace orvane_lib::library
