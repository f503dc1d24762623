// Import staging: the private folders into which downloaded packages are unpacked, named by a
// random id and kept (and registered in memory) until the front end releases them. They lie in
// the library's hidden staging folder beside the library root, which the start-up clean-up
// empties, so nothing registered here outlives the process on disk.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "desktop/poisonable_mutex.hpp"

namespace orvane_lib::skill_import {

inline constexpr std::string_view kStagingUnavailableText = "导入暂存登记不可用";

struct ImportStagingState {
    desktop::PoisonableMutex<std::map<std::string, std::filesystem::path>> staged;  // id -> staging folder
};

// `.orvane-staging/import-<id>` beside the library root. Nothing is created.
std::filesystem::path import_staging_dir(const std::filesystem::path& library_root, std::string_view staging_id);

std::expected<void, std::string> register_staged_import(ImportStagingState& state, const std::string& staging_id,
                                                        const std::filesystem::path& folder);

// Forgets the id and deletes its folder (outside the lock; a failed deletion is ignored). An
// unknown id is no error.
std::expected<void, std::string> discard_import_staging(ImportStagingState& state, const std::string& staging_id);

// Removes a staging folder after a failed import; errors are ignored.
void delete_staging_folder(const std::filesystem::path& folder);

}  // namespace orvane_lib::skill_import
