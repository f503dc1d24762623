// What the windows' pages are served with: the security policy, and the cloud service origin the
// host hands the page. A normal start keeps the build's policy and the page's own origin; only
// under test automation do the pages talk to a cloud stand-in on the loopback interface.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/context/csp.hpp"

namespace orvane_lib::context {

// Where the cloud stand-in of the end-to-end tests listens; the development policy lists it.
inline constexpr std::string_view kAutomationCloudOrigin = "http://127.0.0.1:8787";
// Names another stand-in origin under automation (a test running its stand-in on another port).
inline constexpr std::string_view kCloudOriginOverrideVariable = "QUILLMERE_TEST_CLOUD_ORIGIN";

struct PageSetup {
    Policy policy;
    // Handed to the page as its cloud service origin; none keeps the page's built-in one.
    std::optional<std::string> cloud_origin;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// Under automation: the development policy, with the cloud origin added to connect-src should the
// override name one it lacks. Otherwise the build's policy and no origin; the environment is then
// not consulted at all.
PageSetup page_setup(bool automation, const EnvironmentLookup& environment);
PageSetup page_setup(bool automation);

// "scheme://host[:port]" with a trailing "/" dropped, when it is an origin the stand-in may have:
// https anywhere, plain http only on 127.0.0.1 or localhost. Nothing for anything else (paths,
// queries, credentials, other schemes, bad ports).
std::optional<std::string> stand_in_origin(std::string_view text);

}  // namespace orvane_lib::context
