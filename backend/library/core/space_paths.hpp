// The path layer of the library and its space copies: library-relative paths whose every
// "/"-separated segment is checked before it is joined onto the library root (so a stored
// rel_path can never climb out of the library or name a drive), the places of the hidden backup
// and snapshot folders, what stands at a skill folder's path, and two link tests.
//
// Paths are compared exactly, component by component: Linux file systems are case-sensitive, so
// letter case always counts, while repeated and trailing separators do not.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/sync/manifest.hpp"

namespace orvane_lib::library {

// Nothing, or "非法路径段: {segment}" for an empty segment, "." or "..", or one holding "\", ":" or NUL.
std::expected<void, std::string> validate_path_segment(std::string_view segment);

// The root joined with each segment of `rel_path`, or "rel_path 为空" / "非法 rel_path: {rel_path}".
std::expected<std::filesystem::path, std::string> join_library_rel_path(const std::filesystem::path& root,
                                                                        std::string_view rel_path);

// ".spaces/{workspace_id}/{slug}", or "非法 workspace_id: {}" (also for an id starting with ".")
// or "非法 slug: {}".
std::expected<std::string, std::string> space_entity_rel_path(std::string_view workspace_id, std::string_view slug);

// A rel_path that names a space copy (it starts with ".spaces/", letter case counting).
inline bool is_space_rel_path(std::string_view rel_path) { return rel_path.starts_with(".spaces/"); }

// `.orvane-backups` beside `library_root` (in the root itself when it has no parent). Not created.
std::filesystem::path library_backups_path(const std::filesystem::path& library_root);

// `.orvane-snapshots/{name}` beside the library root. Creates `.orvane-snapshots` (not the
// snapshot folder), or fails with "无法创建快照目录 {folder}: {cause}".
std::expected<std::filesystem::path, std::string> library_snapshot_path(const std::filesystem::path& library_root,
                                                                        std::string_view snapshot_name);

// What stands at a skill folder's path: a folder or a link to one (Usable), nothing, a
// non-folder, or a link whose target is missing or not a folder. Metadata that cannot be read
// for another reason than "not found" counts as usable, so that the caller's next step reports
// the real cause. Printed in front of the path with `skill_folder_state_word`.
using sync::skill_folder_state_word;
using sync::SkillFolderState;
SkillFolderState probe_path_kind(const std::filesystem::path& path);

// Drops a leading `\\?\` or `\??\` (but not from `\\?\UNC\...`): stored rows and arguments may
// still carry the Windows forms, which never name a real path here.
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// True when `link` is a symbolic link whose target (a relative one taken from the link's folder)
// is `expected`, compared exactly component by component after stripping verbatim prefixes.
// Targets are not resolved: "a/../b" is not "b".
bool link_points_to(const std::filesystem::path& link, const std::filesystem::path& expected);

// True when `link` is a symbolic link whose resolved target lies under `library_root`/.spaces.
// The root is taken as given; callers pass its canonical form.
bool link_target_in_spaces(const std::filesystem::path& library_root, const std::filesystem::path& link);

}  // namespace orvane_lib::library
