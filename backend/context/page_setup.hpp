// What the windows' pages are served with: the security policy, and the cloud service origin and
// update source the host hands the page. A normal start keeps the build's policy, the page's own
// origin and its own update source; only under test automation do the pages talk to a cloud
// stand-in on the loopback interface and look for releases where the test serves them.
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

// Names the release document the page looks up and the hosts it trusts for updates (the same
// variable gives the back end its trusted hosts).
inline constexpr std::string_view kReleaseDocumentOverrideVariable = "QUILLMERE_TEST_RELEASE_DOCUMENT_URL";
inline constexpr std::string_view kUpdateHostsOverrideVariable = "QUILLMERE_TEST_UPDATE_HOSTS";

struct UpdateSource {
    std::string release_document_url;
    std::string trusted_hosts;  // lower-cased host names joined by ","
    bool operator==(const UpdateSource&) const = default;
};

struct PageSetup {
    Policy policy;
    // Handed to the page as its cloud service origin; none keeps the page's built-in one.
    std::optional<std::string> cloud_origin;
    // Handed to the page in place of its built-in release document and trusted hosts.
    std::optional<UpdateSource> update_source;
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

// The update source when both texts are usable: a comma-separated list of host names (trimmed,
// lower-cased, empty entries dropped, at least one left) and an https address without user
// information whose host is one of them. Nothing otherwise.
std::optional<UpdateSource> update_source_override(std::string_view release_document_url,
                                                   std::string_view trusted_hosts);

}  // namespace orvane_lib::context
