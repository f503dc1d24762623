/*
 * Asks the desktop layer for the data folder of the application's fixed identifier and prefixes
 * the cause when that fails.
 */
#include "backend/paths/app_data_dir.hpp"

#include "backend/context/app_context.hpp"
#include "desktop/paths.hpp"

namespace orvane_lib::paths {

std::expected<std::filesystem::path, std::string> resolve_app_data_dir() {
    auto folder = desktop::paths::app_data_dir(context::kIdentifier);
    if (!folder) return std::unexpected("failed to resolve app data dir: " + folder.error());
    return *folder;
}

}  // namespace orvane_lib::paths
