/*
 * Builds the default library path from the home folder when one is known, otherwise from the
 * caller's fallback.
 */
#include "backend/library/core/library_root.hpp"

#include "desktop/paths.hpp"

namespace orvane_lib::library {

std::filesystem::path default_library_root(const std::filesystem::path& fallback) {
    if (auto home = desktop::paths::home_dir()) return *home / ".agents" / "skills";
    return fallback / "skills";
}

}  // namespace orvane_lib::library
