// The content identity of a skill folder: every file the walk keeps, with its SHA-256 digest,
// size and media type, one digest over the whole list, and the icon the top-level SKILL.md
// declares. Every operation that compares, stores or deploys folder content asks for it, so the
// walk rules here (what is ignored, how links are followed) decide what counts as a skill's
// content everywhere.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/records/skill_folder.hpp"

namespace orvane_lib::sync {

class ManifestCache;

// Nanoseconds since 1970-01-01 00:00 UTC.
using UnixNanos = unsigned __int128;

// One file the walk keeps.
struct ManifestWalkEntry {
    std::optional<UnixNanos> modified{};  // none when unreadable or before 1970
    std::string absolute_path{};          // canonical; for a link to a file, the target
    std::string relative_path{};          // "/"-separated, relative to the canonical root, UTF-8
    std::uint64_t size = 0;               // from the metadata of the canonical path
    bool executable = false;              // always false: the flag is not tracked

    bool operator==(const ManifestWalkEntry&) const = default;
};

// The canonical folders already listed during one build: a folder reached twice (through links)
// is listed once, which also ends every cycle.
using ManifestVisitedSet = std::unordered_set<std::string>;

// What stands at a folder path before a manifest or a file read is attempted.
enum class SkillFolderState {
    Usable,      // a folder, a link to one, or a state that cannot be told (the next step meets it)
    DirMissing,  // nothing at the path
    NotADir,     // a file or another non-folder
    LinkBroken,  // a link whose target is missing or is not a folder
};

// Looks at the path itself (links not followed) and, for a link, at its target; writes nothing.
SkillFolderState probe_skill_folder(const std::filesystem::path& path);
// "dir-missing", "not-a-dir" or "link-broken"; empty for Usable.
std::string_view skill_folder_state_word(SkillFolderState state);

// The manifest of the folder at `path` (a folder or a link to one, with or without a trailing
// separator), from its state on disk now, through the process-wide manifest cache. Blocking; it
// writes nothing to disk.
std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path);
// The same through a cache of the caller's.
std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        ManifestCache& cache);

// Lists `folder` below `canonical_root` into `entries`, recursing into subfolders and folder links
// that stay inside the root. A folder outside the root or already in `visited` lists nothing.
std::expected<void, std::string> walk_manifest_dir(const std::string& canonical_root, const std::filesystem::path& folder,
                                                   ManifestVisitedSet& visited, std::vector<ManifestWalkEntry>& entries);

// The whole-folder digest over files in manifest order: for each file its path, 0x00, its
// blobHash text, 0x00 and its size as 8 bytes little-endian. No files: the digest of no bytes.
std::string compute_manifest_content_hash(std::span<const records::ManifestFile> files);

// A file time as nanoseconds since 1970; none for a time before 1970.
std::optional<UnixNanos> file_time_to_unix_nanos(const struct timespec& time);

// The bytes of `relative_path` (a "/"-separated path) below `root`, links followed.
std::expected<std::string, std::string> read_skill_relative_file(const std::filesystem::path& root,
                                                                 std::string_view relative_path);
// The `icon` of a SKILL.md text's front matter, when it is not blank.
std::optional<std::string> parse_declared_icon(std::string_view skill_md_text);

// Name tests shared by the manifest walk and the scanner; each lower-cases ASCII letters first.
// `path` is tested by its last component; a path without one is not ignored.
bool is_ignored_file_name(std::string_view path);
bool is_ignored_dir_name(std::string_view name);
bool is_agent_home_dir_name(std::string_view name);
bool is_dependency_cache_dir_name(std::string_view name);

}  // namespace orvane_lib::sync
