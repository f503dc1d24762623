/*
 * Keeps a map from staging id to folder behind one mutex, so that a folder can later be found and
 * deleted by its id alone. Building a path registers nothing: until the register call has stored
 * the id, a discard finds no entry and still reports success.
 */
#include "backend/skill_import/staging.hpp"

#include <optional>

#include "backend/library/core/private_folders.hpp"
#include "backend/platform/fs.hpp"

namespace orvane_lib::skill_import {

std::filesystem::path import_staging_dir(const std::filesystem::path& library_root, std::string_view staging_id) {
    return library::library_staging_dir(library_root) / ("import-" + std::string(staging_id));
}

std::expected<void, std::string> register_staged_import(ImportStagingState& state, const std::string& staging_id,
                                                        const std::filesystem::path& folder) {
    auto staged = state.staged.lock();
    if (!staged) return std::unexpected(std::string(kStagingUnavailableText));
    (**staged)[staging_id] = folder;
    return {};
}

std::expected<void, std::string> discard_import_staging(ImportStagingState& state, const std::string& staging_id) {
    std::optional<std::filesystem::path> folder;
    {
        auto staged = state.staged.lock();
        if (!staged) return std::unexpected(std::string(kStagingUnavailableText));
        if (auto it = (*staged)->find(staging_id); it != (*staged)->end()) {
            // The path is moved out and its entry erased under one lock, so of two discards racing
            // on the same id just one gets a folder to delete.
            folder = std::move(it->second);
            (*staged)->erase(it);
        }
    }
    if (folder) delete_staging_folder(*folder);
    return {};
}

void delete_staging_folder(const std::filesystem::path& folder) { (void)platform::fs::remove_all_no_follow(folder); }

}  // namespace orvane_lib::skill_import
