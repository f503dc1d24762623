// Where content the user chose to keep goes when its old place must be cleared: a visible
// "kept" folder outside every folder an agent loads skills from, one entry per kept copy named
// after its folder and the local time it was kept.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "backend/platform/fs.hpp"

namespace orvane_lib::library {

// Moves `from` into `kept_dir` (created when missing) as "<name>-<yyyymmdd-hhmmss>", with "-2",
// "-3", … after it when that name is taken, and answers the new place. The move is one rename, so
// the content is either still at `from` or whole at the answer.
std::expected<std::filesystem::path, std::error_code> move_into_kept_folder(
    const std::filesystem::path& from, const std::filesystem::path& kept_dir, std::string_view name,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
