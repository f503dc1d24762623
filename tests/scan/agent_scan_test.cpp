// The library half of a scan: the skills that are the library's own agent deployments leave the
// answer, judged by resolved paths, and deployments whose target is gone exclude nothing.
#include "backend/scan/agent_scan.hpp"

#include <gtest/gtest.h>

#include "tests/library/library_fixture.hpp"

namespace {

namespace scan = orvane_lib::scan;
namespace records = orvane_lib::records;
namespace stdfs = std::filesystem;
using records::DeploymentMode;

class TakeScanIntoLibrary : public librarytest::LibraryTest {
protected:
    static records::ScannedSkill scanned(const stdfs::path& path) {
        records::ScannedSkill s;
        s.name = path.filename().string();
        s.path = path.string();
        s.agent_tool_type = "codex";
        return s;
    }
    std::vector<std::string> paths_after(std::vector<records::ScannedSkill> skills) {
        records::ScanResult result;
        result.skills = std::move(skills);
        auto taken = scan::take_scan_into_library(c(), root(), result, pool());
        EXPECT_TRUE(taken) << taken.error();
        std::vector<std::string> out;
        for (const auto& s : result.skills) out.push_back(s.path);
        return out;
    }
};

TEST_F(TakeScanIntoLibrary, TheLibrarysOwnAgentDeploymentsLeaveTheAnswer) {
    const auto agent = at("home/.codex/skills");
    const auto skill = add_skill("s1", "s1");
    copy_folder(root() / "s1", agent / "copy");
    stdfs::create_directory_symlink(root() / "s1", agent / "linked");
    // Another link to the same library folder resolves to the same place.
    stdfs::create_directory_symlink(root() / "s1", agent / "alias");
    stdfs::create_directories(agent / "own");
    insert(deployment("d1", "s1", agent / "copy", DeploymentMode::Copy, skill.content_hash));
    insert(deployment("d2", "s1", agent / "linked", DeploymentMode::Symlink, skill.content_hash));

    EXPECT_EQ(paths_after({scanned(agent / "alias"), scanned(agent / "copy"), scanned(agent / "linked"),
                           scanned(agent / "own"), scanned(agent / "vanished")}),
              (std::vector<std::string>{(agent / "own").string(), (agent / "vanished").string()}));
}

TEST_F(TakeScanIntoLibrary, TargetsThatAreGoneExcludeNothing) {
    const auto agent = at("home/.codex/skills");
    const auto skill = add_skill("s1", "s1");
    insert(deployment("d1", "s1", agent / "gone", DeploymentMode::Copy, skill.content_hash));
    // Scanned under a name that no longer resolves either: compared as text, and kept.
    EXPECT_EQ(paths_after({scanned(agent / "gone")}), std::vector<std::string>{(agent / "gone").string()});
}

}  // namespace
