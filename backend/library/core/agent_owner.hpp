// Which detected agent a folder belongs to: the first agent (in the order given) one of whose
// skill folders holds it. Ingest asks it for the folder itself, adoption and the scan for the
// folder that holds a link or copy.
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

// The first agent, then its first skill folder, whose canonical form equals `canonical_path` or
// lies above it; skill folders that cannot be resolved are passed over.
std::optional<AgentOwner> agent_holding_canonical_path(const std::filesystem::path& canonical_path,
                                                       const std::vector<records::AgentInstance>& agents);

// The owner of the entry at `path`, judged by its parent folder resolved to canonical form; none
// without a parent or when the parent cannot be resolved.
std::optional<AgentOwner> find_agent_owning_path(const std::filesystem::path& path,
                                                 const std::vector<records::AgentInstance>& agents);

}  // namespace orvane_lib::library
