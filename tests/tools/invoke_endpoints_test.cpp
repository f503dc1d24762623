// The command runner takes the import's peers from QUILLMERE_TEST_* variables: plain http only on
// loopback, and a fetch then reaches the stand-in.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/context/import_endpoints.hpp"
#include "tests/skill_import/stand_in.hpp"
#include "tests/skill_import/zip_fixture.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

TEST(TestEndpoints, OnlyLoopbackMayBePlainHttp) {
    struct Case {
        std::string value;
        std::string expected;  // the origin, or "" when refused
    };
    // The loopback address has to be the whole host, not just its beginning. A lone trailing slash
    // is dropped, while a path, a user name, another scheme or a port that is no number is
    // refused.
    const Case cases[] = {
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://localhost", "http://localhost"},
        {"https://archive.example.org", "https://archive.example.org"},
        {"http://example.org", ""},
        {"http://127.0.0.1.example.org", ""},
        {"http://127.0.0.1:80/path", ""},
        {"http://user@127.0.0.1", ""},
        {"ftp://127.0.0.1", ""},
        {"http://127.0.0.1:x", ""},
    };
    for (const auto& c : cases) {
        auto origin = orvane_lib::context::checked_test_origin(c.value);
        EXPECT_EQ(origin.value_or(""), c.expected) << c.value;
    }
}

TEST(TestEndpoints, TheCommandRunnerFetchesFromTheStandIn) {
    testsupport::TempHome home;
    standin::Server archive;
    const std::string zip = ziptest::make_zip({ziptest::file("demo-main/skills/a/SKILL.md", "---\nname: a\n---\n")});
    archive.routes().Get("/octo-cat/demo.skills/zip/HEAD", [zip](const httplib::Request&, httplib::Response& res) {
        res.set_content(zip, "application/zip");
    });
    const auto run = [&](const std::string& archive_origin) {
        // env -i keeps the caller's variables out of the child, so a proxy or home set outside
        // cannot influence the fetch.
        const std::string cmd = "env -i PATH=/usr/bin:/bin HOME='" + home.home().string() +
                                "' no_proxy=127.0.0.1,localhost QUILLMERE_TEST_GITHUB_ARCHIVE='" + archive_origin +
                                "' " QUILLMERE_INVOKE_PATH
                                " fetch_import_source '{\"source\":{\"kind\":\"github\",\"owner\":\"octo-cat\","
                                "\"repo\":\"demo.skills\"}}' >'" +
                                (home.root() / "out").string() + "' 2>'" + (home.root() / "err").string() + "'";
        return WEXITSTATUS(std::system(cmd.c_str()));
    };

    ASSERT_EQ(run(archive.origin()), 0) << slurp(home.root() / "err");
    const auto answer = nlohmann::json::parse(slurp(home.root() / "out"));
    EXPECT_EQ(answer["sourceKey"], "github:octo-cat/demo.skills");
    // The stagingId in the answer has to lead to a real folder under the home, named import-
    // followed by that id.
    EXPECT_TRUE(fs::is_directory(home.home() / ".agents/.orvane-staging" /
                                 ("import-" + answer["stagingId"].get<std::string>())));
    ASSERT_EQ(archive.seen().size(), 1u);
    EXPECT_EQ(archive.seen()[0].user_agent, "orvane-client");

    // A refused origin ends with exit code 2, unlike the 1 of a command that failed, and the
    // message names the variable at fault.
    EXPECT_EQ(run("http://example.org"), 2);
    EXPECT_NE(slurp(home.root() / "err").find("QUILLMERE_TEST_GITHUB_ARCHIVE"), std::string::npos);
    EXPECT_EQ(archive.seen().size(), 1u);
}

// An archive host that never answers: the import gives up after its own 60 seconds, and the runner
// is still waiting then, so the import's own text is what it prints.
TEST(TestEndpoints, TheRunnerOutwaitsTheImportsOwnLimit) {
    testsupport::TempHome home;
    std::atomic<bool> done = false;  // outlives the server, whose handler reads it
    standin::Server archive;
    archive.routes().Get("/o/r/zip/HEAD", [&](const httplib::Request&, httplib::Response& res) {
        // 100 seconds exceed the import's 60, so the import's limit is what ends the wait. The
        // bound also ends the handler if done is never set.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(100);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res.status = 500;
    });
    const std::string cmd = "env -i PATH=/usr/bin:/bin HOME='" + home.home().string() +
                            "' no_proxy=127.0.0.1,localhost QUILLMERE_TEST_GITHUB_ARCHIVE='" + archive.origin() +
                            "' " QUILLMERE_INVOKE_PATH
                            " fetch_import_source '{\"source\":{\"kind\":\"github\",\"owner\":\"o\","
                            "\"repo\":\"r\"}}' >/dev/null 2>'" +
                            (home.root() / "err").string() + "'";
    const int status = WEXITSTATUS(std::system(cmd.c_str()));
    // Set before the checks so that the handler returns within about 50 ms and the server can shut
    // down, instead of waiting out the roughly 40 seconds left.
    done = true;
    // 1 is the code of a failed command, and the exact text shows that the import's limit ended
    // the wait, not one of the runner.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(slurp(home.root() / "err"), "网络请求失败，请检查网络后重试\n");
}

}  // namespace
