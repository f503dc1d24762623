// The skill folder scanner: finds the skill folders (folders holding SKILL.md) below a scan root
// and describes each one, together with the issues met on the way. It only reads, and never
// fails as a whole: whatever cannot be read becomes an issue and the walk goes on. A skill folder
// is never descended into, and every canonical folder is followed at most once per root, so link
// cycles end.
//
// Agent scans (given a tool type) follow links into the library and into the foreign store
// ~/.skills-manager/skills; project scans (no tool type) stay inside their root and report links
// that leave it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "backend/records/scan.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/tree_times.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::adapters {

// Builds a skill folder's manifest; the scan uses its contentHash as the folder digest.
class SkillManifestBuilder {
public:
    using Build = std::function<std::expected<records::SkillManifest, std::string>(const std::filesystem::path&)>;

    // No manifests: skills carry no folder digest.
    SkillManifestBuilder() = default;
    // A builder of the caller's (a stand-in in tests): the scan calls it on its own thread, one
    // folder after another.
    template <class F>
    requires std::is_invocable_r_v<std::expected<records::SkillManifest, std::string>, F&, const std::filesystem::path&>
    SkillManifestBuilder(F build) : build_(std::move(build)) {}

    explicit operator bool() const { return pool_ != nullptr || static_cast<bool>(build_); }
    // The pool the scan spreads its skill folders over; none for a builder of the caller's.
    desktop::ThreadPool* pool() const { return pool_; }
    // The manifest of `folder`, a canonical path; with the application's builder `times` comes from
    // the same walk, and `skill_md` (when given) receives the bytes of its SKILL.md when the build
    // read them whole.
    std::expected<records::SkillManifest, std::string> build(const std::filesystem::path& folder,
                                                             sync::TreeTimes& times,
                                                             std::optional<std::string>* skill_md = nullptr) const;

private:
    friend SkillManifestBuilder manifest_builder(desktop::ThreadPool& pool);

    Build build_;
    desktop::ThreadPool* pool_ = nullptr;
};

// The application's manifest builder, hashing on `pool` (the task runtime's compute pool), through
// the process-wide manifest cache. Scans with it read their skill folders side by side on `pool`.
SkillManifestBuilder manifest_builder(desktop::ThreadPool& pool);

struct SkillDirScan {
    std::vector<records::ScannedSkill> skills;  // by name, then path
    std::vector<records::ScanIssue> issues;     // in the order the walk met them
};

// Sorts `skills` stably by `less`, moving each skill once: a skill is large and a comparison cheap.
template <class Less>
void stable_sort_skills(std::vector<records::ScannedSkill>& skills, Less less) {
    if (std::is_sorted(skills.begin(), skills.end(), less)) return;
    std::vector<std::size_t> order(skills.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return less(skills[a], skills[b]); });
    std::vector<records::ScannedSkill> sorted;
    sorted.reserve(skills.size());
    for (const std::size_t at : order) sorted.push_back(std::move(skills[at]));
    skills = std::move(sorted);
}

// Scans one root. With `tool_type` the skills are "tool_installed" with that type; without it
// they are project skills whose type is inferred from the folders they sit in. `library_root`
// lets an agent scan follow links into the library.
SkillDirScan scan_skill_dirs(const std::filesystem::path& root, const std::optional<std::string>& tool_type,
                             const std::optional<std::filesystem::path>& library_root,
                             const SkillManifestBuilder& manifest);

struct SkillDirRoot {
    std::filesystem::path root;
    std::optional<std::string> tool_type;
    std::optional<std::filesystem::path> library_root;
};

// Scans each root as scan_skill_dirs does, one outcome per root in order; the skill folders of all
// roots are read in one batch.
std::vector<SkillDirScan> scan_skill_dir_roots(const std::vector<SkillDirRoot>& roots,
                                               const SkillManifestBuilder& manifest);

// Project scans of every root in order; skills sorted by name, tool type, then path. No agents.
records::ScanResult scan_skill_roots(const std::vector<std::string>& roots, const SkillManifestBuilder& manifest);

using sync::latest_tree_modified_ms;
using sync::TreeTimes;

// Checks a folder the user wants scanned; the answer is its canonical form as text. Errors:
// "扫描目录必须使用绝对路径", "无法访问扫描目录：{cause}", "扫描路径不是目录".
std::expected<std::string, std::string> canonicalize_scan_dir(std::string_view text);

// An issue for `path`; the code becomes "permission_denied" when access was refused.
records::ScanIssue scan_issue_from_io_error(const std::filesystem::path& path, const std::error_code& error,
                                            std::string_view code);

// The path as text without a Windows extended-length prefix; trailing separators stay.
std::string portable_path_string(const std::filesystem::path& path);

}  // namespace orvane_lib::adapters
