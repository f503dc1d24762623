// The scan state and scan-folder commands through the real dispatcher, on a fresh database.
#include <gtest/gtest.h>

#include "backend/records/json/codec.hpp"
#include "tests/adapters/agent_fixtures.hpp"
#include "tests/support/command_host.hpp"

namespace {

using Json = orvane_lib::records::json::Value;

// Saves and reads back the scan state, and resolves folder paths given as scan sources. The state
// tests go through the database in both directions, so what a read answers is what the last
// accepted save stored. The path test needs real folders, a file and a link on disk, because the
// command looks at what each path leads to.
class ScanCommands : public testsupport::CommandHost {};

TEST_F(ScanCommands, ScanStateIsStoredAsGivenAndReplacedWhole) {
    EXPECT_EQ(answer_of("get_skill_scan_state"), R"({"firstSeen":{},"lastScanPaths":[]})");

    // A negative time, a repeated path and a variant in case and trailing slash: all must come
    // back untouched, with the list in its given order.
    const Json saved{{"firstSeen", {{"/p/b", 1700000000000}, {"/p/a", -3}}},
                     {"lastScanPaths", {"/p/b", "/p/a", "/p/b", "/P/a/"}}};
    EXPECT_EQ(answer_of("save_skill_scan_state", saved), "null");
    auto state = orvane_lib::records::json::parse_json(answer_of("get_skill_scan_state"));
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["lastScanPaths"], saved["lastScanPaths"]);
    EXPECT_EQ((*state)["firstSeen"], saved["firstSeen"]);  // an object: key order does not count

    // Empty values are written out as object() and array(), since bare braces would become null.
    // The save replaces the old state and does not merge with it, so the earlier entries are gone.
    EXPECT_EQ(answer_of("save_skill_scan_state", Json{{"firstSeen", Json::object()}, {"lastScanPaths", Json::array()}}),
              "null");
    EXPECT_EQ(answer_of("get_skill_scan_state"), R"({"firstSeen":{},"lastScanPaths":[]})");
}

TEST_F(ScanCommands, ASaveWithAMissingListChangesNothing) {
    EXPECT_EQ(answer_of("save_skill_scan_state", Json{{"firstSeen", {{"/a", 1}}}, {"lastScanPaths", {"/a"}}}), "null");
    // The empty firstSeen is valid in itself and would wipe "/a" if it were stored before the
    // missing key was noticed.
    EXPECT_EQ(error_of("save_skill_scan_state", Json{{"firstSeen", Json::object()}}),
              "invalid args `lastScanPaths` for command `save_skill_scan_state`: "
              "command save_skill_scan_state missing required key lastScanPaths");
    EXPECT_EQ(answer_of("get_skill_scan_state"), R"({"firstSeen":{"/a":1},"lastScanPaths":["/a"]})");
}

TEST_F(ScanCommands, CanonicalizeScanSourcePath) {
    const auto project = home.root() / "work/app";
    std::filesystem::create_directories(project);
    agenttest::write_file(home.root() / "notes.txt", "x");
    agenttest::link_dir(project, home.root() / "app-link");

    // The link is followed to its target and the trailing slash is dropped.
    EXPECT_EQ(answer_of("canonicalize_scan_source_path", Json{{"path", (home.root() / "app-link").string() + "/"}}),
              Json(project.string()).dump());
    struct Case {
        std::string path;
        std::string error;
    };
    // Each refusal has its own message. In the last case the explicit length 3 keeps the NUL and
    // the "/x" after it; without a length the literal would end at the NUL and add nothing.
    const Case cases[] = {
        {"work/app", "扫描目录必须使用绝对路径"},
        {(home.root() / "notes.txt").string(), "扫描路径不是目录"},
        {(home.root() / "missing").string(), "无法访问扫描目录：No such file or directory (os error 2)"},
        // Cut at the NUL it would name an existing folder.
        {(home.root() / "work").string() + std::string("\0/x", 3),
         "无法访问扫描目录：file name contained an unexpected NUL byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of("canonicalize_scan_source_path", Json{{"path", c.path}}), c.error) << c.path;
}

}  // namespace
