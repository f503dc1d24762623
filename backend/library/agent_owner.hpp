// Which detected coding agent owns a path found in some agent's skill folder: the row written for
// that place carries the agent's instance id and tool type.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/records/scan.hpp"

namespace orvane_lib::library {

struct AgentOwner {
    std::string instance_id;
    std::string tool_type;

    bool operator==(const AgentOwner&) const = default;
};

// The first agent (in the order given, then its skill folders in order) one of whose skill
// folders, resolved, equals or contains the path's resolved parent folder. None without a parent,
// when the parent cannot be resolved, or when no skill folder holds it.
std::optional<AgentOwner> find_agent_owning_path(const std::filesystem::path& path,
                                                 const std::vector<records::AgentInstance>& agents);

}  // namespace orvane_lib::library
