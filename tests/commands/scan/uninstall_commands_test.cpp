// The uninstall command over scanned skill folders: only what the latest scan listed, only skill
// folders and links, only inside a skill folder the application knows of itself (the engine's
// staging and clean-up are tested in tests/scan/).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/records/json/codec.hpp"
#include "tests/adapters/agent_fixtures.hpp"
#include "tests/support/command_host.hpp"

namespace {

using Json = orvane_lib::records::json::Value;
namespace stdfs = std::filesystem;
using agenttest::make_skill;
using agenttest::names_in;
using agenttest::write_file;
using Texts = std::vector<std::string>;

class UninstallCommand : public testsupport::CommandHost {
protected:
    void SetUp() override {
        home.set("PATH", home.root() / "empty-bin");
        p_ = stdfs::canonical(home.root()) / "proj";
        make_skill(p_ / ".agents/skills/z");
        CommandHost::SetUp();
    }
    void save_last_scan(const Texts& paths) {
        Json list = Json::array();
        for (const auto& p : paths) list.push_back(p);
        answer_of("save_skill_scan_state", Json{{"firstSeen", Json::object()}, {"lastScanPaths", list}});
    }
    // The page's project list, as the watcher's configuration hands it over.
    void configure_projects(const Texts& projects) {
        Json sources = Json::array();
        for (const auto& p : projects) sources.push_back(Json{{"path", p}, {"kind", "project"}});
        answer_of("configure_scan_watcher", Json{{"sources", sources}});
    }
    std::string uninstall_error(const Texts& paths, const Texts& custom_roots = {}) {
        Json p = Json::array(), r = Json::array();
        for (const auto& x : paths) p.push_back(x);
        for (const auto& x : custom_roots) r.push_back(x);
        return error_of("uninstall_skills", Json{{"paths", p}, {"customRoots", r}});
    }
    stdfs::path p_;
};

TEST_F(UninstallCommand, DeletesScannedProjectSkillsAndKeepsTheirRoots) {
    make_skill(p_ / ".claude/skills/c");
    make_skill(p_ / "tools/nested/t");
    configure_projects({p_.string()});
    const Texts paths{(p_ / ".agents/skills/z").string(), (p_ / ".claude/skills/c").string(),
                      (p_ / "tools/nested/t").string()};
    save_last_scan(paths);
    EXPECT_EQ(answer_of("uninstall_skills", Json{{"paths", paths}, {"customRoots", Json::array()}}),
              Json(paths).dump());
    for (const auto& p : paths) EXPECT_FALSE(stdfs::exists(p)) << p;
    EXPECT_EQ(names_in(p_ / ".agents/skills"), Texts{});
    EXPECT_EQ(names_in(p_ / ".claude/skills"), Texts{});
    EXPECT_EQ(names_in(p_ / "tools/nested"), Texts{});
}

// Both halves of the old guard came from the caller: the scan state it saves and the roots it
// names. Neither may reach a folder that is no skill folder the application knows of itself.
TEST_F(UninstallCommand, ACallerCannotWidenTheFence) {
    const auto h = stdfs::canonical(home.home());
    agenttest::write_file(h / ".ssh/id_ed25519", "key");
    make_skill(h / "notes/planted");
    make_skill(home.root() / "stranger/.agents/skills/s");
    const auto library_skill = make_skill(h / ".agents/skills/lib");
    const std::string ssh = (h / ".ssh").string(), planted = (h / "notes/planted").string(),
                      stranger = (home.root() / "stranger/.agents/skills/s").string(), lib = library_skill.string();
    save_last_scan({ssh, planted, stranger, lib, (h / ".agents").string()});

    struct Case {
        Texts paths, roots;
        std::string error;
    };
    const Case cases[] = {
        {{ssh}, {h.string()}, "卸载目标不是普通技能目录：" + ssh},
        {{ssh}, {h.string() + "/"}, "卸载目标不是普通技能目录：" + ssh},
        {{planted}, {(h / "notes").string()}, "卸载路径不在技能目录内，拒绝删除：" + planted},
        {{stranger}, {}, "卸载路径不在技能目录内，拒绝删除：" + stranger},
        {{lib}, {(h / ".agents/skills").string()}, "卸载路径不在技能目录内，拒绝删除：" + lib},
        {{(h / ".agents").string()}, {h.string()}, "卸载目标不是普通技能目录：" + (h / ".agents").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(uninstall_error(c.paths, c.roots), c.error);

    // A project the page names is searched for skills, not opened whole: home as a "project"
    // still leaves the library and every folder without SKILL.md alone.
    configure_projects({h.string()});
    EXPECT_EQ(uninstall_error({ssh}), "卸载目标不是普通技能目录：" + ssh);
    EXPECT_EQ(uninstall_error({lib}), "卸载路径不在技能目录内，拒绝删除：" + lib);
    EXPECT_EQ(agenttest::read_file(h / ".ssh/id_ed25519"), "key");
    EXPECT_TRUE(stdfs::exists(planted + "/SKILL.md"));
    EXPECT_TRUE(stdfs::exists(stranger + "/SKILL.md"));
    EXPECT_TRUE(stdfs::exists(lib + "/SKILL.md"));
}

TEST_F(UninstallCommand, RefusalsTouchNothing) {
    const auto skills = p_ / ".agents/skills";
    const std::string z = (skills / "z").string();
    write_file(skills / "file", "x");
    stdfs::create_directories(skills / "no-skill-md");
    const auto agent = stdfs::canonical(home.home()) / ".codex/skills";
    make_skill(agent / "mine");
    // Roots holding a SKILL.md of their own are still never deleted.
    make_skill(skills);
    make_skill(agent);
    make_skill(home.home());
    configure_projects({p_.string()});
    save_last_scan({z, (skills / "file").string(), (skills / "gone").string(), (skills / "no-skill-md").string(),
                    skills.string(), (agent / "mine").string(), agent.string(), home.home().string()});

    struct Case {
        Texts paths;
        std::string error;
    };
    const Case cases[] = {
        {{}, "没有可删除的技能目录"},
        {{z, (agent / "mine").string(), z}, "卸载路径重复：" + z},
        {{z + "/"}, "路径不在最近扫描结果中，拒绝删除：" + z + "/"},
        {{(p_ / ".agents/skills/Z").string()}, "路径不在最近扫描结果中，拒绝删除：" + (skills / "Z").string()},
        {{z, (skills / "gone").string()}, "技能目录不存在：" + (skills / "gone").string()},
        {{(skills / "file").string()}, "卸载目标不是普通技能目录：" + (skills / "file").string()},
        {{z, (skills / "no-skill-md").string()}, "卸载目标不是普通技能目录：" + (skills / "no-skill-md").string()},
        {{skills.string()}, "卸载路径不在技能目录内，拒绝删除：" + skills.string()},
        {{agent.string()}, "卸载路径不在技能目录内，拒绝删除：" + agent.string()},
        {{home.home().string()}, "卸载路径不在技能目录内，拒绝删除：" + home.home().string()},
    };
    for (const auto& c : cases) EXPECT_EQ(uninstall_error(c.paths), c.error);
    EXPECT_TRUE(stdfs::exists(skills / "z/SKILL.md"));
    EXPECT_TRUE(stdfs::exists(agent / "mine/SKILL.md"));
    EXPECT_EQ(names_in(skills), (Texts{"SKILL.md", "file", "no-skill-md", "z"}));
}

TEST_F(UninstallCommand, AnAgentsLinkIntoTheLibraryGoesAsALink) {
    const auto library_folder = make_skill(stdfs::canonical(home.home()) / ".agents/skills/lib");
    const auto agent = stdfs::canonical(home.home()) / ".codex/skills";
    stdfs::create_directories(agent);
    stdfs::create_directory_symlink(library_folder, agent / "lib");
    // A link whose target is gone is still an entry of its own.
    stdfs::create_directory_symlink(home.root() / "nowhere", agent / "dangling");
    const Texts both{(agent / "lib").string(), (agent / "dangling").string()};
    // Library skills themselves are not inside any root.
    save_last_scan({both[0], both[1], library_folder.string()});
    EXPECT_EQ(uninstall_error({library_folder.string()}),
              "卸载路径不在技能目录内，拒绝删除：" + library_folder.string());

    EXPECT_EQ(answer_of("uninstall_skills", Json{{"paths", {both[0], both[1]}}, {"customRoots", Json::array()}}),
              Json::array({both[0], both[1]}).dump());
    EXPECT_EQ(names_in(agent), Texts{});
    EXPECT_TRUE(stdfs::exists(library_folder / "SKILL.md"));
}

}  // namespace
