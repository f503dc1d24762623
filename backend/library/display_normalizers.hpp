// The checks on what a user may set as a library skill's display name, description and version,
// and on its category tags. Pure functions of their input and the compiled-in tag vocabulary, so
// every writer (ingest, the metadata command, cloud listings) refuses the same inputs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace orvane_lib::library {

inline constexpr std::size_t kDisplayNameMaxChars = 120;
inline constexpr std::size_t kDisplayDescriptionMaxChars = 2000;

// Trimmed; blank becomes absent. Lengths count Unicode scalar values.
std::expected<std::optional<std::string>, std::string> normalize_display_name(const std::optional<std::string>& text);
std::expected<std::optional<std::string>, std::string> normalize_display_description(
    const std::optional<std::string>& text);
// Trimmed and stripped of leading "v"/"V"; what remains must be three dot-separated digit runs.
std::expected<std::optional<std::string>, std::string> normalize_display_version(
    const std::optional<std::string>& text);

// At most one category and three of its own secondary tags, no repeats, only vocabulary slugs.
std::expected<void, std::string> validate_library_skill_tags(const std::vector<std::string>& tags);

}  // namespace orvane_lib::library
