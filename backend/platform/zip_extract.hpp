// Taking one file out of a zip archive (libzip): the update installer's way into a zipped package.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_lib::platform {

// Writes the first entry (in archive order) whose name `wanted` accepts to `destination` (created,
// never replacing) and gives that entry's name; none when no entry is accepted.
std::expected<std::optional<std::string>, std::string> extract_first_zip_entry(
    const std::filesystem::path& archive, const std::function<bool(std::string_view)>& wanted,
    const std::function<std::filesystem::path(std::string_view)>& destination);

}  // namespace orvane_lib::platform
