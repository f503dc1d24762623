// Where the skill library lives by default.
#pragma once

#include <filesystem>

namespace orvane_lib::library {

// The user's home folder joined with .agents/skills; without a known home folder, `fallback`
// (the app data folder) joined with skills. The folder is not created here.
std::filesystem::path default_library_root(const std::filesystem::path& fallback);

}  // namespace orvane_lib::library
