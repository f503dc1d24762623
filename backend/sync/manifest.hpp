// The content identity of a skill folder: every file the walk keeps, with its SHA-256 digest,
// size and media type, one digest over the whole list, and the icon the top-level SKILL.md
// declares. Every operation that compares, stores or deploys folder content asks for it, so the
// walk rules (manifest_walk.hpp) decide what counts as a skill's content everywhere.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/records/skill_folder.hpp"
#include "backend/sync/manifest_hash.hpp"
#include "backend/sync/manifest_walk.hpp"
#include "backend/sync/tree_times.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::sync {

class ManifestCache;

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
// separator), from its state on disk now, through the process-wide manifest cache. Large folders
// are hashed on `pool` (the task runtime's compute pool). Blocking; it writes nothing to disk.
std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        desktop::ThreadPool& pool);
// The same through a cache of the caller's.
std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        ManifestCache& cache,
                                                                        desktop::ThreadPool& pool);
// Both, also setting the folder's tree times (as latest_tree_modified_ms gives them, whether or not
// the manifest can be built) from the one walk wherever it can tell them.
std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        desktop::ThreadPool& pool, TreeTimes& times);
std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        ManifestCache& cache, desktop::ThreadPool& pool,
                                                                        TreeTimes& times);

// What a caller that walked to the folder itself knows, and what it wants from the same reads.
struct ManifestBuildHints {
    // The folder's canonical path, when the caller reached it through canonical folders only: the
    // kernel is then not asked for it.
    const std::string* canonical = nullptr;
    // Receives the bytes of the top-level file named exactly "SKILL.md" when the build read them
    // whole (a build taken from the cache reads none); left empty otherwise.
    std::optional<std::string>* skill_md = nullptr;
};
std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        desktop::ThreadPool& pool, TreeTimes& times,
                                                                        const ManifestBuildHints& hints);

// The bytes of `relative_path` (a "/"-separated path) below `root`, links followed.
std::expected<std::string, std::string> read_skill_relative_file(const std::filesystem::path& root,
                                                                 std::string_view relative_path);
// The `icon` of a SKILL.md text's front matter, when it is not blank.
std::optional<std::string> parse_declared_icon(std::string_view skill_md_text);

}  // namespace orvane_lib::sync
