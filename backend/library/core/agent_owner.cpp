/*
 * Finds an agent by comparing resolved paths: one function takes a path already in that form, the
 * other resolves an entry's parent folder and hands it on.
 */
#include "backend/library/core/agent_owner.hpp"

#include "backend/platform/fs.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;

std::optional<AgentOwner> agent_holding_canonical_path(const std::filesystem::path& canonical_path,
                                                       const std::vector<records::AgentInstance>& agents) {
    // The argument is compared as given, so callers must resolve it first; a path that runs
    // through a link could miss its skill folder.
    for (const auto& agent : agents) {
        for (const auto& skill_dir : agent.skill_dirs) {
            auto resolved = fs::canonicalize(skill_dir);
            if (!resolved) continue;
            if (fs::starts_with_components(canonical_path, *resolved))
                return AgentOwner{agent.instance_id, agent.tool_type};
        }
    }
    return std::nullopt;
}

std::optional<AgentOwner> find_agent_owning_path(const std::filesystem::path& path,
                                                 const std::vector<records::AgentInstance>& agents) {
    auto parent = fs::parent_of(path);
    if (!parent || parent->empty()) return std::nullopt;
    // Resolving the parent and not the path itself places a link by where it lies, not by its
    // target.
    auto resolved = fs::canonicalize(*parent);
    if (!resolved) return std::nullopt;
    return agent_holding_canonical_path(*resolved, agents);
}

}  // namespace orvane_lib::library
