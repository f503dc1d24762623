// Bringing a library record back in step with its folder: re-reading a folder whose content
// changed behind the record's back, copying one library folder's content over another entity's
// folder, and deleting an entity that is no longer wanted (folder first, rows after).
//
// None of these lock the connection: the calling command holds the lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/library.hpp"
#include "backend/sync/tree_times.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

// The record as it now stands. An unreadable folder leaves the record as it is; an unchanged
// content digest reads and writes nothing. A changed folder rewrites title (the SKILL.md name,
// else the stored title), description, version, digest and manifest, and the author icon unless
// the icon is custom. With `times`, the folder's tree times are set from the same walk (as
// latest_tree_modified_ms gives them). Errors: those of join_library_rel_path, the database's text.
std::expected<records::LibrarySkillRecord, std::string> refresh_library_skill_record(
    db::Connection& connection, const std::filesystem::path& library_root, const records::LibrarySkillRecord& record,
    desktop::ThreadPool& pool, sync::TreeTimes* times = nullptr);

// Replaces the folder `target` by the files of `source` (stage-and-swap beside it) and rewrites
// the target row's digest and manifest; its texts, icon and display values stay. The old folder is
// deleted only after the row is written (a journal row names where it is parked meanwhile), and
// comes back when the row cannot be written. Errors: those of
// the manifest and the content read, "目标缺少父目录", those of overwrite_dir_by_swap,
// "序列化清单失败: {}", the database's text.
std::expected<void, std::string> stage_space_copy_folder(
    const std::filesystem::path& source, const std::filesystem::path& target, db::Connection& connection,
    const records::LibrarySkillRecord& target_record, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Deletes the entity's folder, then its attribution and library rows in one transaction.
// "清理残留实体失败 {}: {}" when the folder cannot be removed (a missing one included): the rows stay.
std::expected<void, std::string> retire_orphan_space_entity(
    db::Connection& connection, const std::filesystem::path& folder, std::string_view library_skill_id,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
