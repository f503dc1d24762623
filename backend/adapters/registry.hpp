// The compiled-in table of the coding agents the application supports: how each one is recognised
// on this machine and which identifiers its detected instances carry. Detection and the scan walk
// the rows in order, so the order is part of the behaviour.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "backend/adapters/env_placeholder.hpp"

namespace orvane_lib::adapters {

// An editor extension that ships the agent's executable.
struct AgentExtensionProbe {
    // Start of the extension's folder name (publisher.name-), matched byte for byte.
    std::string_view prefix;
    // "/"-separated paths of the executable inside the extension folder, tried in order.
    std::span<const std::string_view> binary_paths;
};

struct AgentAdapterDescriptor {
    std::string_view tool_type;
    std::string_view adapter;
    // Base name of the executable on PATH (tried bare, then with .exe, .cmd and .bat).
    std::string_view binary;
    // Configuration folders relative to the home folder, joined unchanged (an entry may hold "/").
    std::span<const std::string_view> config_dirs;
    std::span<const AgentExtensionProbe> extensions;
    // Fixed install places; a template may hold one "{NAME}" environment placeholder.
    std::span<const std::string_view> install_paths;
    // An environment variable naming one more configuration folder.
    std::optional<std::string_view> config_dir_env;
};

// All 24 rows, in table order. Immutable and safe to read from any thread.
std::span<const AgentAdapterDescriptor> agent_registry();

}  // namespace orvane_lib::adapters
