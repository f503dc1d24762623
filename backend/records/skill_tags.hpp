// The compiled-in category-tag vocabulary: 12 level-1 categories, each with 8 level-2 tags.
// Only slugs are stored with a library skill; display names live in the front end.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane_lib::records {

struct SkillTag {
    std::string_view slug;
    std::string_view parent;  // the category's slug; empty for a category itself
    std::uint8_t level;       // 1 for a category, 2 for a secondary tag
};

extern const std::array<SkillTag, 108> SKILL_TAGS;

// The entry with exactly this slug (byte for byte, case-sensitive), or nullptr.
const SkillTag* find_skill_tag(std::string_view slug);

}  // namespace orvane_lib::records
