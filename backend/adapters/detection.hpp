// Finding the registry's coding agents on this machine: their configuration and skill folders
// under the home folder (or named by an environment variable), their executables on PATH, at
// fixed install places and inside editor extensions, and the version each executable reports.
// Nothing is cached and nothing fails: what cannot be read or run contributes nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/adapters/registry.hpp"
#include "backend/records/scan.hpp"

namespace orvane_lib::adapters {

// One executable found for an agent, and where it was found.
struct AgentBinaryHit {
    std::string path;
    records::DetectionSource source;

    bool operator==(const AgentBinaryHit&) const = default;
};

// An editor and its extension folders, each relative to the home folder.
struct EditorExtensionRoot {
    std::string_view editor;
    std::span<const std::string_view> folders;
};

// vscode, cursor, windsurf, vscodium, antigravity, in search order.
std::span<const EditorExtensionRoot> editor_extension_roots();

// The PATH hit (absolute PATH entries only), then the install-place hit, then one hit per
// extension probe and editor.
std::vector<AgentBinaryHit> locate_agent_binary(const AgentAdapterDescriptor& row);

// The instance for one configuration folder (or none), with the version of the first hit's
// executable when there is one.
records::AgentInstance build_agent_instance(const AgentAdapterDescriptor& row,
                                            const std::optional<std::filesystem::path>& config_dir,
                                            const std::vector<AgentBinaryHit>& hits);

// One instance per existing configuration folder in path order; without any, one folderless
// instance when an executable was found; otherwise none.
std::vector<records::AgentInstance> detect_agent_instances(const AgentAdapterDescriptor& row);

// Every row's instances, in registry order. The version probes of all instances run side by side.
std::vector<records::AgentInstance> detect_agents();
// The same list stably sorted by instanceId, byte by byte: the order every caller works in.
std::vector<records::AgentInstance> detect_agents_sorted();
void sort_agents_by_instance_id(std::vector<records::AgentInstance>& agents);

inline constexpr std::chrono::milliseconds kVersionProbeLimit{3000};

// Runs `executable --version` with empty input; its trimmed standard output, else its trimmed
// standard error. Absent when it cannot start, prints nothing, or is still running at `limit`
// (it is then killed with everything it started).
std::optional<std::string> probe_agent_version(const std::string& executable,
                                               std::chrono::milliseconds limit = kVersionProbeLimit);

}  // namespace orvane_lib::adapters
