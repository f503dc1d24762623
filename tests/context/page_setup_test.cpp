// The policy and cloud origin the pages get on a normal start and under test automation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/context/page_setup.hpp"

namespace {

using namespace orvane_lib::context;

// Checks which policy, cloud origin and update source page_setup hands out, with the environment
// replaced by a scripted lookup. RecordingEnvironment answers the origin variable from
// override_value and other names from its map, and notes each name asked for, so a test can show
// that nothing was read. The lookup captures the object by pointer: the object must outlive the
// calls, and a later change to its members shows in the next one. The last two tests skip
// page_setup and run tables straight through update_source_override and stand_in_origin.
struct RecordingEnvironment {
    std::optional<std::string> override_value;
    std::vector<std::string> asked;
    std::map<std::string, std::string, std::less<>> others{};
    EnvironmentLookup lookup() {
        return [this](std::string_view name) -> std::optional<std::string> {
            asked.emplace_back(name);
            if (name == kCloudOriginOverrideVariable) return override_value;
            if (auto found = others.find(name); found != others.end()) return found->second;
            return std::nullopt;
        };
    }
};

// An entry must match the whole text: the same host with another port or a trailing slash counts
// as absent.
bool connects_to(const Policy& policy, const std::string& origin) {
    const auto& sources = policy.at("connect-src");
    return std::find(sources.begin(), sources.end(), origin) != sources.end();
}

TEST(PageSetup, ANormalStartKeepsTheBuildPolicyAndNeverReadsTheOverride) {
    // All three variables hold values that automation would accept, so the empty results below
    // come from the false flag and not from missing input.
    RecordingEnvironment env{"http://127.0.0.1:9999",
                             {},
                             {{std::string(kReleaseDocumentOverrideVariable), "https://localhost:9443/release.json"},
                              {std::string(kUpdateHostsOverrideVariable), "localhost"}}};
    auto setup = page_setup(false, env.lookup());
    EXPECT_EQ(setup.policy, configured_policy());
    EXPECT_FALSE(setup.cloud_origin);
    EXPECT_FALSE(setup.update_source);
    // A value that was read and then ignored would pass the checks above; only the empty list
    // proves the lookup was never called.
    EXPECT_TRUE(env.asked.empty());
    // The default build is not a development-server build: the stand-in stays unreachable.
    EXPECT_EQ(page_setup(false).policy, production_policy());
    EXPECT_FALSE(connects_to(page_setup(false).policy, std::string(kAutomationCloudOrigin)));
}

TEST(PageSetup, AutomationServesTheDevelopmentPolicyAndTheStandInOrigin) {
    RecordingEnvironment env;
    auto setup = page_setup(true, env.lookup());
    EXPECT_EQ(setup.policy, development_policy());
    EXPECT_EQ(setup.cloud_origin, "http://127.0.0.1:8787");
    EXPECT_TRUE(connects_to(setup.policy, "http://127.0.0.1:8787"));
}

TEST(PageSetup, AnAcceptedOverrideIsAlsoReachableUnderThePolicy) {
    // The trailing slash is dropped on the way in, and the policy has to list that shortened form,
    // since that is the origin the page is given.
    RecordingEnvironment env{"http://localhost:9100/", {}, {}};
    auto setup = page_setup(true, env.lookup());
    EXPECT_EQ(setup.cloud_origin, "http://localhost:9100");
    EXPECT_TRUE(connects_to(setup.policy, "http://localhost:9100"));
    // Nothing else of the development policy changes.
    auto without = setup.policy;
    // Works on a copy. Taking out one entry must give back the development policy exactly, so an
    // origin added twice, or any other added source, fails the comparison.
    auto& sources = without["connect-src"];
    sources.erase(std::find(sources.begin(), sources.end(), "http://localhost:9100"));
    EXPECT_EQ(without, development_policy());
}

TEST(PageSetup, ARefusedOverrideKeepsTheLoopbackStandIn) {
    // Plain http passes for loopback hosts only. The refusal falls back to the default origin
    // instead of leaving the page without one.
    RecordingEnvironment env{"http://192.0.2.7:8787", {}, {}};
    auto setup = page_setup(true, env.lookup());
    EXPECT_EQ(setup.cloud_origin, "http://127.0.0.1:8787");
    EXPECT_FALSE(connects_to(setup.policy, "http://192.0.2.7:8787"));
    EXPECT_EQ(setup.policy, development_policy());
}

TEST(PageSetup, AutomationHandsThePageTheTestUpdateSourceOnlyWhenItIsUsable) {
    // The host list comes back cleaned: " LocalHost ," is trimmed, lowercased and loses its empty
    // last entry, which leaves "localhost".
    RecordingEnvironment env{std::nullopt,
                             {},
                             {{std::string(kReleaseDocumentOverrideVariable), "https://localhost:9443/release.json"},
                              {std::string(kUpdateHostsOverrideVariable), " LocalHost ,"}}};
    EXPECT_EQ(page_setup(true, env.lookup()).update_source,
              (UpdateSource{"https://localhost:9443/release.json", "localhost"}));
    // The page fetches nothing itself for the update, so the policy stays as it was.
    EXPECT_EQ(page_setup(true, env.lookup()).policy, development_policy());
    // The erased entry is gone for the next lookup too, which reads this same map. A release URL
    // without a host list gives no update source.
    env.others.erase(std::string(kUpdateHostsOverrideVariable));
    EXPECT_FALSE(page_setup(true, env.lookup()).update_source);
    // The temporary lives until the end of the full expression, so the pointer inside its lookup
    // stays valid during the call.
    EXPECT_FALSE(page_setup(true, RecordingEnvironment{}.lookup()).update_source);
}

TEST(PageSetup, TheUpdateSourceIsHttpsOnATrustedHost) {
    struct Case {
        std::string url;
        std::string hosts;
        std::optional<UpdateSource> source;
    };
    // An accepted URL is returned unchanged, even with an uppercase host, while the host list is
    // rewritten. The host is compared without regard to case and as a whole, so
    // localhost.other.test does not match localhost, but the scheme must be lowercase. One
    // malformed name refuses the whole list: "localhost,bad host" fails although localhost would
    // match.
    const Case cases[] = {
        {"https://localhost:9443/stable/release.json", "a.test,localhost",
         UpdateSource{"https://localhost:9443/stable/release.json", "a.test,localhost"}},
        {"https://LOCALHOST/release.json", "localhost", UpdateSource{"https://LOCALHOST/release.json", "localhost"}},
        {"https://download.example.test/release.json?x=1", " Download.Example.test ,, b.test",
         UpdateSource{"https://download.example.test/release.json?x=1", "download.example.test,b.test"}},
        {"http://localhost:9443/release.json", "localhost", std::nullopt},
        {"HTTPS://localhost/release.json", "localhost", std::nullopt},
        {"https://other.test/release.json", "localhost", std::nullopt},
        {"https://localhost.other.test/release.json", "localhost", std::nullopt},
        {"https://user@localhost/release.json", "localhost", std::nullopt},
        {"https://localhost@other.test/release.json", "localhost", std::nullopt},
        {"https://localhost:0/release.json", "localhost", std::nullopt},
        {"https://localhost:99999/release.json", "localhost", std::nullopt},
        {"https:///release.json", "localhost", std::nullopt},
        {"https://localhost/a b.json", "localhost", std::nullopt},
        {"https://localhost/\"+alert(1)+\"", "localhost", std::nullopt},
        {"https://localhost/release.json", "", std::nullopt},
        {"https://localhost/release.json", " , ", std::nullopt},
        {"https://localhost/release.json", "localhost,bad host", std::nullopt},
        {"https://localhost/release.json", "local/host", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(update_source_override(c.url, c.hosts), c.source) << c.url << " " << c.hosts;
}

TEST(PageSetup, OnlyHttpsOrLoopbackHttpOriginsPass) {
    struct Case {
        std::string text;
        std::optional<std::string> origin;
    };
    // Ports 0 and 65536 lie just outside the accepted range. A lone trailing slash is dropped, but
    // a path or query refuses the origin. The length 19 keeps the embedded NUL and the two
    // characters after it; without it the string would end at the NUL, as the bare 16-character
    // loopback origin.
    const Case cases[] = {
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"http://localhost:8787/", "http://localhost:8787"},
        {"http://localhost", "http://localhost"},
        {"https://cloud.example.test", "https://cloud.example.test"},
        {"https://cloud.example.test:8443", "https://cloud.example.test:8443"},
        {"http://example.test:8787", std::nullopt},
        {"http://127.0.0.1.example.test:8787", std::nullopt},
        {"http://localhost@example.test", std::nullopt},
        {"http://127.0.0.1:8787/v1", std::nullopt},
        {"http://127.0.0.1:8787?x=1", std::nullopt},
        {"http://127.0.0.1:0", std::nullopt},
        {"http://127.0.0.1:65536", std::nullopt},
        {"http://127.0.0.1:", std::nullopt},
        {"http://127.0.0.1:87a", std::nullopt},
        {"http://", std::nullopt},
        {"ws://127.0.0.1:8787", std::nullopt},
        {"HTTP://127.0.0.1:8787", std::nullopt},
        {"https://a\"b", std::nullopt},
        {"https://a b", std::nullopt},
        {std::string("http://127.0.0.1\0:1", 19), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(stand_in_origin(c.text), c.origin) << c.text;
}

}  // namespace
