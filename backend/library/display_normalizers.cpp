/*
 * Trims and checks a library skill's optional display name, description and version, and checks a
 * list of tags against the known ones. The three text functions answer alike: no value for a
 * missing or blank text, the cleaned text, or an error message to show. Name and description share
 * normalize_limited and differ only in limit and message.
 */
#include "backend/library/display_normalizers.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "backend/records/skill_tags.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

// Counts UTF-8 code points by passing over continuation bytes (10xxxxxx): "名称" has six bytes and
// counts as 2.
std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::expected<std::optional<std::string>, std::string> normalize_limited(const std::optional<std::string>& text,
                                                                         std::size_t limit,
                                                                         std::string_view too_long_format) {
    if (!text) return std::nullopt;
    const auto trimmed = text::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    // Measured after trimming, and a text of exactly `limit` characters passes.
    if (scalar_count(trimmed) > limit) return std::unexpected(fmt::format(fmt::runtime(too_long_format), limit));
    return std::string(trimmed);
}

// An empty part is no digit run, which is what refuses "1..0" and "1.0.".
bool is_digit_run(std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::expected<std::optional<std::string>, std::string> normalize_display_name(const std::optional<std::string>& text) {
    return normalize_limited(text, kDisplayNameMaxChars, "显示名称最长 {} 个字符");
}

std::expected<std::optional<std::string>, std::string> normalize_display_description(
    const std::optional<std::string>& text) {
    return normalize_limited(text, kDisplayDescriptionMaxChars, "技能简介最长 {} 个字符");
}

std::expected<std::optional<std::string>, std::string> normalize_display_version(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto rest = text::trim_white_space(*text);
    if (rest.empty()) return std::nullopt;
    while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
    // A text of nothing but v's, such as "v", counts as no version rather than a malformed one.
    if (rest.empty()) return std::nullopt;

    std::size_t parts = 0;
    bool well_formed = true;
    // "1.2.3" gives three digit runs. "1.2" stops at two parts, and "1.0.0-beta" fails on its last
    // part, "0-beta".
    for (std::string_view remaining = rest;;) {
        const auto dot = remaining.find('.');
        if (!is_digit_run(remaining.substr(0, dot))) well_formed = false;
        ++parts;
        if (dot == std::string_view::npos) break;
        remaining.remove_prefix(dot + 1);
    }
    if (!well_formed || parts != 3)
        return std::unexpected(fmt::format("版本号格式错误，请使用 semver 格式（如 1.0.0）：{}", *text));
    return std::string(rest);
}

std::expected<void, std::string> validate_library_skill_tags(const std::vector<std::string>& tags) {
    std::vector<const records::SkillTag*> categories;
    std::vector<const records::SkillTag*> secondary;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const auto& tag = tags[i];
        // Searches only the tags before this one, so the second occurrence is the one reported.
        if (std::find(tags.begin(), tags.begin() + static_cast<std::ptrdiff_t>(i), tag) !=
            tags.begin() + static_cast<std::ptrdiff_t>(i))
            return std::unexpected(fmt::format("标签重复: {}", tag));
        const auto* entry = records::find_skill_tag(tag);
        if (!entry) return std::unexpected(fmt::format("未知标签: {}", tag));
        (entry->level == 1 ? categories : secondary).push_back(entry);
    }
    if (categories.size() > 1) return std::unexpected(fmt::format("一级标签最多选择 {} 个", 1));
    if (secondary.size() > 3) return std::unexpected(fmt::format("二级标签最多选择 {} 个", 3));
    if (!secondary.empty() && categories.empty())
        return std::unexpected(std::string("选择二级标签前必须先选择其一级分类"));
    // front() relies on the check above: with secondary tags present there is exactly one category
    // here. An empty tag list passes.
    for (const auto* entry : secondary) {
        if (entry->parent != categories.front()->slug)
            return std::unexpected(fmt::format("标签 {} 不属于所选一级分类", entry->slug));
    }
    return {};
}

}  // namespace orvane_lib::library
