#include "backend/paths/app_data_dir.hpp"

#include "backend/context/app_context.hpp"
#include "desktop/logging.hpp"
#include "desktop/paths.hpp"

namespace orvane_lib::paths {

std::filesystem::path isolated_app_data_dir(const std::filesystem::path& folder) {
    auto name = folder.filename();
    if (name.empty()) return folder;
    return folder.parent_path() / name;
}

std::expected<std::filesystem::path, std::string> resolve_app_data_dir() {
    auto folder = desktop::paths::app_data_dir(context::kIdentifier);
    if (!folder) return std::unexpected("failed to resolve app data dir: " + folder.error());
    auto isolated = isolated_app_data_dir(*folder);
    if (isolated != *folder)
        desktop::log::target("orvane_lib::paths")
            ->warn("debug build uses isolated app data {} instead of {}", isolated.string(), folder->string());
    return isolated;
}

}  // namespace orvane_lib::paths
