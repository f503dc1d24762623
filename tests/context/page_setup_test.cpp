// The policy and cloud origin the pages get on a normal start and under test automation.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "backend/context/page_setup.hpp"

namespace {

using namespace orvane_lib::context;

struct RecordingEnvironment {
    std::optional<std::string> override_value;
    std::vector<std::string> asked;
    EnvironmentLookup lookup() {
        return [this](std::string_view name) -> std::optional<std::string> {
            asked.emplace_back(name);
            return name == kCloudOriginOverrideVariable ? override_value : std::nullopt;
        };
    }
};

bool connects_to(const Policy& policy, const std::string& origin) {
    const auto& sources = policy.at("connect-src");
    return std::find(sources.begin(), sources.end(), origin) != sources.end();
}

TEST(PageSetup, ANormalStartKeepsTheBuildPolicyAndNeverReadsTheOverride) {
    RecordingEnvironment env{"http://127.0.0.1:9999", {}};
    auto setup = page_setup(false, env.lookup());
    EXPECT_EQ(setup.policy, configured_policy());
    EXPECT_FALSE(setup.cloud_origin);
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
    RecordingEnvironment env{"http://localhost:9100/", {}};
    auto setup = page_setup(true, env.lookup());
    EXPECT_EQ(setup.cloud_origin, "http://localhost:9100");
    EXPECT_TRUE(connects_to(setup.policy, "http://localhost:9100"));
    // Nothing else of the development policy changes.
    auto without = setup.policy;
    auto& sources = without["connect-src"];
    sources.erase(std::find(sources.begin(), sources.end(), "http://localhost:9100"));
    EXPECT_EQ(without, development_policy());
}

TEST(PageSetup, ARefusedOverrideKeepsTheLoopbackStandIn) {
    RecordingEnvironment env{"http://192.0.2.7:8787", {}};
    auto setup = page_setup(true, env.lookup());
    EXPECT_EQ(setup.cloud_origin, "http://127.0.0.1:8787");
    EXPECT_FALSE(connects_to(setup.policy, "http://192.0.2.7:8787"));
    EXPECT_EQ(setup.policy, development_policy());
}

TEST(PageSetup, OnlyHttpsOrLoopbackHttpOriginsPass) {
    struct Case {
        std::string text;
        std::optional<std::string> origin;
    };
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
