/*
 * Brings user-entered display values and tags into the form that is stored, and writes them to one
 * library skill. The normalisers share a three-way answer: an error for a bad value, empty for
 * nothing entered, or the text to store. The edit runs all of them and the tag rules before it
 * touches the database, then checks that the row exists, updates the display columns and finally
 * replaces the tags. The first failure ends the edit with its text.
 */
#include "backend/library/core/display_metadata.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/records/skill_tags.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

// Unicode scalar values: every byte that is not a UTF-8 continuation byte starts one.
std::size_t count_scalar_values(std::string_view text) {
    // Continuation bytes have the top bits 10, so the mask leaves 0x80 for them. "版" is E7 89 88
    // in UTF-8: E7 is counted, 89 and 88 are not, which gives 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::expected<std::optional<std::string>, std::string> normalize_limited(const std::optional<std::string>& input,
                                                                         std::size_t limit, std::string_view too_long) {
    if (!input) return std::nullopt;
    const std::string_view trimmed = text::trim_white_space(*input);
    if (trimmed.empty()) return std::nullopt;
    // The limit itself is allowed: 120 characters pass for a name, 121 fail. The template arrives
    // as an argument, so fmt cannot check it at compile time and needs the runtime wrapper; it
    // must hold one placeholder, for the limit.
    if (count_scalar_values(trimmed) > limit) return std::unexpected(fmt::format(fmt::runtime(too_long), limit));
    return std::string(trimmed);
}

bool is_digit_run(std::string_view part) {
    // The empty test is needed because all_of is true for an empty range.
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::expected<std::optional<std::string>, std::string> normalize_display_name(const std::optional<std::string>& input) {
    return normalize_limited(input, kDisplayNameMaxChars, "显示名称最长 {} 个字符");
}

std::expected<std::optional<std::string>, std::string> normalize_display_description(
    const std::optional<std::string>& input) {
    return normalize_limited(input, kDisplayDescriptionMaxChars, "技能简介最长 {} 个字符");
}

std::expected<std::optional<std::string>, std::string> normalize_display_version(
    const std::optional<std::string>& input) {
    if (!input) return std::nullopt;
    // White space is trimmed once, before the prefix is dropped, so "v 1.0.0" keeps its inner
    // space and fails the digit test below.
    std::string_view rest = text::trim_white_space(*input);
    while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;

    std::size_t parts = 0;
    bool well_formed = true;
    // Cuts one part off at each dot and leaves after the part that has no dot behind it. "1.2.3"
    // gives three digit runs; "1.2." also gives three parts, but the last is empty and clears the
    // flag; "1.2" is well formed and fails on the count.
    for (std::string_view left = rest;;) {
        const auto dot = left.find('.');
        well_formed = well_formed && is_digit_run(left.substr(0, dot));
        ++parts;
        if (dot == std::string_view::npos) break;
        left.remove_prefix(dot + 1);
    }
    if (!well_formed || parts != 3)
        return std::unexpected(fmt::format("版本号格式错误，请使用 semver 格式（如 1.0.0）：{}", *input));
    return std::string(rest);
}

std::expected<void, std::string> validate_library_skill_tags(const std::vector<std::string>& tags) {
    std::vector<const records::SkillTag*> level1;
    std::vector<const records::SkillTag*> level2;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        // Searches only the tags before this one, and gets the iterator itself back when there is
        // no earlier copy. In a, b, a the third tag finds the first and is reported.
        if (std::find(tags.begin(), it, *it) != it) return std::unexpected(fmt::format("标签重复: {}", *it));
        const auto* entry = records::find_skill_tag(*it);
        if (!entry) return std::unexpected(fmt::format("未知标签: {}", *it));
        (entry->level == 1 ? level1 : level2).push_back(entry);
    }
    if (level1.size() > kMaxLevel1Tags) return std::unexpected(fmt::format("一级标签最多选择 {} 个", kMaxLevel1Tags));
    if (level2.size() > kMaxLevel2Tags) return std::unexpected(fmt::format("二级标签最多选择 {} 个", kMaxLevel2Tags));
    if (!level2.empty() && level1.empty()) return std::unexpected(std::string("选择二级标签前必须先选择其一级分类"));
    // The checks above leave exactly one category whenever this loop has a tag to test, so front()
    // is valid and is the only possible parent.
    for (const auto* tag : level2) {
        if (tag->parent != level1.front()->slug)
            return std::unexpected(fmt::format("标签 {} 不属于所选一级分类", tag->slug));
    }
    return {};
}

std::expected<void, std::string> set_library_skill_display_metadata(db::Connection& c,
                                                                    std::string_view library_skill_id,
                                                                    const DisplayMetadataEdit& edit) {
    // A blank value comes back as absent and is bound as NULL, so COALESCE in the update keeps the
    // stored value; blank input does not clear a field.
    TRY_ASSIGN(name, normalize_display_name(edit.display_name));
    TRY_ASSIGN(description, normalize_display_description(edit.display_description));
    TRY_ASSIGN(version, normalize_display_version(edit.display_version));
    if (edit.tags) TRY(validate_library_skill_tags(*edit.tags));

    // Checked before any write: an unknown id must leave every table as it was, the tags included.
    TRY_ASSIGN(exists,
               c.query_optional_value<std::int64_t>("SELECT 1 FROM library_skills WHERE id = ?1", library_skill_id));
    if (!exists) return std::unexpected(std::string("库记录不存在"));

    // Only the display columns: title, description and version stay what SKILL.md says.
    TRY(
        c.execute("UPDATE library_skills SET display_name = COALESCE(?2, display_name), "
                  "display_description = COALESCE(?3, display_description), "
                  "display_version = COALESCE(?4, display_version), updated_at = datetime('now') WHERE id = ?1",
                  library_skill_id, name, description, version));

    // An empty list counts as given: it passes the rules and goes to the replacing call, unlike an
    // absent one.
    if (edit.tags) {
        TRY(db::replace_library_skill_tags(c, library_skill_id, *edit.tags));
    }
    return {};
}

}  // namespace orvane_lib::library
