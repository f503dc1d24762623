// The one reader of the front matter at the top of a skill's SKILL.md: a "---" line, then simple
// "key: value" lines up to the next "---". Only five keys are read and each line stands alone;
// it never fails, a text without front matter simply has none of the fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane_lib::sync {

struct SkillFrontMatter {
    std::optional<std::string> name{};
    std::optional<std::string> slug{};
    std::optional<std::string> description{};
    std::optional<std::string> version{};
    std::optional<std::string> icon{};

    bool operator==(const SkillFrontMatter&) const = default;
};

SkillFrontMatter parse_skill_front_matter(std::string_view text);

}  // namespace orvane_lib::sync
