/*
 * Resolves the path's parent folder once, then tests it against the agents' skill folders in order
 * and stops at the first match. A path that cannot be resolved gives an empty answer, not an
 * error.
 */
#include "backend/library/agent_owner.hpp"

#include "backend/platform/fs.hpp"

namespace orvane_lib::library {

namespace fs = platform::fs;

std::optional<AgentOwner> find_agent_owning_path(const std::filesystem::path& path,
                                                 const std::vector<records::AgentInstance>& agents) {
    const auto parent = fs::parent_of(path);
    if (!parent || parent->empty()) return std::nullopt;
    const auto canonical_parent = fs::canonicalize(*parent);
    if (!canonical_parent) return std::nullopt;
    for (const auto& agent : agents) {
        for (const auto& skill_dir : agent.skill_dirs) {
            const auto canonical_dir = fs::canonicalize(skill_dir);
            // A skill folder that does not resolve is passed over, so a later one can still match.
            if (canonical_dir && fs::starts_with_components(*canonical_parent, *canonical_dir))
                return AgentOwner{agent.instance_id, agent.tool_type};
        }
    }
    return std::nullopt;
}

}  // namespace orvane_lib::library
