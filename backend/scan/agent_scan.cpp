/*
 * Turns the skill folders on disk into one sorted result and then reconciles it with the library.
 * scan_agents drives both halves: run_agent_scan walks agent folders first and project folders
 * after, and take_scan_into_library passes the findings to the ingest functions according to the
 * links a skill carries. The second half edits the same ScanResult it was given, adding issues and
 * finally erasing skills whose resolved path is a deployment target. The erasing comes last, since
 * the earlier steps still need the full list of skills.
 */
#include "backend/scan/agent_scan.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "backend/adapters/detection.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/ingest/adopt.hpp"
#include "backend/library/ingest/register_library_link.hpp"
#include "backend/library/ingest/register_shared_root.hpp"
#include "backend/platform/fs.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::scan {

using records::ScannedSkill;
using std::filesystem::path;

namespace {

// Strings compare byte by byte, so "Zed" comes before "abc".
void sort_by_name_then_path(std::vector<ScannedSkill>& skills) {
    std::stable_sort(skills.begin(), skills.end(), [](const ScannedSkill& a, const ScannedSkill& b) {
        if (a.name != b.name) return a.name < b.name;
        return a.path < b.path;
    });
}

// Tool type outranks path: for two skills named lint, tool "a" at /2 comes before tool "b" at /1.
void sort_by_name_tool_then_path(std::vector<ScannedSkill>& skills) {
    std::stable_sort(skills.begin(), skills.end(), [](const ScannedSkill& a, const ScannedSkill& b) {
        if (a.name != b.name) return a.name < b.name;
        if (a.agent_tool_type != b.agent_tool_type) return a.agent_tool_type < b.agent_tool_type;
        return a.path < b.path;
    });
}

// The resolved form of a path as text, or nothing when it cannot be resolved.
std::optional<std::string> canonical_text(const std::string& given) {
    // The reason for a failure is dropped, and the two callers below differ in what they then do:
    // a target is skipped, a skill falls back to its unresolved path.
    auto resolved = platform::fs::canonicalize_opened(given);
    if (!resolved) return std::nullopt;
    return resolved->string();
}

}  // namespace

records::ScanResult run_agent_scan(const std::vector<records::ScanSource>& sources, const path& library_root,
                                   const adapters::SkillManifestBuilder& manifest) {
    records::ScanResult result;
    // detect_agents keeps registry order and probes the versions side by side.
    for (auto& instance : adapters::detect_agents()) {
        std::vector<ScannedSkill> found;
        for (const auto& dir : instance.skill_dirs) {
            auto scanned = adapters::scan_skill_dirs(dir, instance.tool_type, library_root, manifest);
            std::move(scanned.skills.begin(), scanned.skills.end(), std::back_inserter(found));
        }
        sort_by_name_then_path(found);
        std::move(found.begin(), found.end(), std::back_inserter(result.skills));
        // Moved last, since the loop above still reads tool_type and skill_dirs from the instance.
        result.agents.push_back(std::move(instance));
    }
    std::vector<std::string> roots;
    roots.reserve(sources.size());
    for (const auto& source : sources) roots.push_back(source.path);
    auto projects = adapters::scan_skill_roots(roots, manifest);
    std::move(projects.skills.begin(), projects.skills.end(), std::back_inserter(result.skills));
    std::move(projects.issues.begin(), projects.issues.end(), std::back_inserter(result.issues));
    // Agent and project skills mix in this one order; for equal keys the stable sort keeps agent
    // skills ahead of project ones.
    sort_by_name_tool_then_path(result.skills);
    adapters::sort_agents_by_instance_id(result.agents);
    return result;
}

std::expected<void, std::string> take_scan_into_library(db::Connection& c, const path& library_root,
                                                        records::ScanResult& scan, desktop::ThreadPool& pool) {
    const auto& agents = scan.agents;
    auto& issues = scan.issues;
    for (const auto& skill : scan.skills) {
        if (!skill.foreign_store) continue;
        // A failure is recorded and the loop goes on, so one bad link doesn't keep the others from
        // being adopted.
        if (auto adopted = library::adopt_foreign_link(c, library_root, skill.path, agents, pool); !adopted)
            issues.push_back({skill.path, "foreign_link_adopt_failed", std::move(adopted.error())});
    }
    for (const auto& skill : scan.skills) {
        if (!skill.library_link) continue;
        if (auto registered = library::register_library_link(c, library_root, skill.path, agents, pool); !registered)
            issues.push_back({skill.path, "library_link_adopt_failed", std::move(registered.error())});
    }
    auto shared = library::register_shared_library_root(c, library_root, pool);
    std::move(shared.begin(), shared.end(), std::back_inserter(issues));

    // Holds copies, so scan.skills stays whole for the filter below. A skill carrying just a
    // project_root is passed to none of the adoption steps and stays in the result unless that
    // filter removes it.
    std::vector<ScannedSkill> plain;
    for (const auto& skill : scan.skills)
        if (!skill.foreign_store && !skill.library_link && !skill.project_root) plain.push_back(skill);
    if (!plain.empty()) {
        auto copied = library::adopt_content_copy(c, library_root, plain, agents);
        std::move(copied.begin(), copied.end(), std::back_inserter(issues));
    }

    TRY_ASSIGN(targets, db::list_agent_global_target_paths(c));
    // Resolved after the adoptions above, so a link they just pointed into the library meets the
    // library folder its deployment leads to.
    std::unordered_set<std::string> excluded;
    for (const auto& target : targets)
        if (auto canonical = canonical_text(target)) excluded.insert(std::move(*canonical));
    // With nothing to exclude, resolving the path of each skill is skipped.
    if (!excluded.empty())
        std::erase_if(scan.skills, [&](const ScannedSkill& skill) {
            // If a target and a skill at another path both resolve to /lib/x, the skill is
            // dropped. Project skills are tested the same way.
            return excluded.contains(canonical_text(skill.path).value_or(skill.path));
        });
    return {};
}

std::expected<records::ScanResult, std::string> scan_agents(db::DatabaseState& db, const path& library_root,
                                                            const std::vector<records::ScanSource>& sources,
                                                            desktop::ThreadPool& pool) {
    auto scan = run_agent_scan(sources, library_root, adapters::manifest_builder(pool));
    TRY_ASSIGN(connection, db.connection.lock());
    // On failure the caller receives just the error text; the finished scan is discarded.
    TRY(take_scan_into_library(*connection, library_root, scan, pool));
    return scan;
}

}  // namespace orvane_lib::scan
