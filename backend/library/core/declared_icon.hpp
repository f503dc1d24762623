// The icon a skill's own SKILL.md declares, turned into what its library row stores, so that a
// skill shows the same icon whichever road brought it into the library (ingest, adoption,
// registration, refresh, cloud install, fork).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/records/enums.hpp"

namespace orvane_lib::library {

struct ProjectedIcon {
    std::optional<std::string> icon{};
    std::optional<records::IconSource> source{};  // Author whenever there is an icon

    bool operator==(const ProjectedIcon&) const = default;
};

// An http(s) address as written, or an existing png/jpg/jpeg/webp file inside `skill_folder`
// named by a relative path (backslashes written as "/"); nothing for anything else.
ProjectedIcon project_declared_icon(const std::filesystem::path& skill_folder,
                                    const std::optional<std::string>& declared);

// The text without surrounding Unicode white space; none when absent or blank.
std::optional<std::string> trim_optional_text(const std::optional<std::string>& text);

}  // namespace orvane_lib::library
