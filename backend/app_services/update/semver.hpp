// Semantic versions of update manifests, ordered as Semantic Versioning 2.0.0 orders them, with
// build metadata as the last tie-break (none ranking lowest) so that the order is total.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_lib::app_services {

struct Semver {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::vector<std::string> build;
};

// MAJOR.MINOR.PATCH[-pre][+build]: numbers without leading zeros, identifiers of ASCII letters,
// digits and "-", numeric pre-release identifiers without leading zeros.
std::optional<Semver> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const Semver& a, const Semver& b);

}  // namespace orvane_lib::app_services
