// The walk that decides what a skill folder's content is: which names are ignored, how links are
// followed, and the text path each kept file is listed under. Every operation that compares,
// stores or deploys folder content goes through it (by way of the manifest).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/platform/fs.hpp"
#include "backend/platform/open_folder.hpp"
#include "backend/sync/tree_times.hpp"

namespace orvane_lib::sync {

// Nanoseconds since 1970-01-01 00:00 UTC.
using UnixNanos = unsigned __int128;

// One file the walk keeps.
struct ManifestWalkEntry {
    std::optional<UnixNanos> modified{};  // none when unreadable or before 1970
    std::string absolute_path{};          // canonical; for a link to a file, the target
    std::string relative_path{};          // "/"-separated, relative to the canonical root, UTF-8
    std::uint64_t size = 0;               // from the metadata of the canonical path
    bool executable = false;              // always false: the flag is not tracked
    // Set when the walk hashed the file itself (WalkHashing): its blobHash, the bytes hashed, and
    // for a file named SKILL.md (any case) at the top those bytes.
    std::string blob_hash{};
    std::uint64_t hashed_size = 0;
    std::optional<std::string> skill_md{};

    bool operator==(const ManifestWalkEntry&) const = default;
};

// For a build that reads every file anyway (nothing cached to compare with): the walk hashes the
// small files as it meets them, each opened once relative to its folder with its metadata taken
// from the open file, rather than looked at by name now and opened by its whole path later. The
// rest is left to the build's hashing stage, which spreads a large folder over the pool.
struct WalkHashing {
    std::uint64_t budget = 0;    // bytes the walk may still hash
    std::uint64_t max_file = 0;  // larger files are left to the hashing stage
};

// The canonical folders already listed during one build: a folder reached twice (through links)
// is listed once, which also ends every cycle.
using ManifestVisitedSet = std::unordered_set<std::string>;

// Lists the folder open as `root` (canonical path `canonical_root`) into `entries`, in no
// particular order, recursing into subfolders and folder links that stay inside the root. A file
// whose path is not valid UTF-8 (on Linux names are bytes) fails the walk: its text path would
// name no file, and two such names could give one path twice. So does a file whose path the
// manifest path rules refuse (is_safe_manifest_path): no download of the folder could pass.
// With `times`, the folder's tree times are gathered on the way (tree_times.hpp); they hold only
// when the walk succeeds.
std::expected<void, std::string> walk_manifest_root(platform::OpenFolder root, const std::string& canonical_root,
                                                    std::vector<ManifestWalkEntry>& entries,
                                                    TreeTimesTally* times = nullptr, WalkHashing* hashing = nullptr);

// Lists `folder` below `canonical_root` into `entries` by the same rules. A folder outside the
// root or already in `visited` lists nothing.
std::expected<void, std::string> walk_manifest_dir(const std::string& canonical_root,
                                                   const std::filesystem::path& folder, ManifestVisitedSet& visited,
                                                   std::vector<ManifestWalkEntry>& entries);

// A file time as nanoseconds since 1970; none for a time before 1970.
std::optional<UnixNanos> file_time_to_unix_nanos(const platform::fs::FileTime& time);

// Name tests shared by the manifest walk and the scanner; each lower-cases ASCII letters first.
// `path` is tested by its last component; a path without one is not ignored.
bool is_ignored_file_name(std::string_view path);
bool is_ignored_dir_name(std::string_view name);
bool is_agent_home_dir_name(std::string_view name);
bool is_dependency_cache_dir_name(std::string_view name);

}  // namespace orvane_lib::sync
