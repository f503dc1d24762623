// The deployment commands through the real dispatcher: a temporary home with the codex and
// claude skill folders, a library skill X ingested from codex's `demo` folder (its link there is
// deployment A), a project folder, and reads of the database the commands wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "tests/library/ingest_fixture.hpp"
#include "tests/support/command_host.hpp"

namespace deploycmdtest {

using Json = nlohmann::json;
namespace db = orvane_lib::db;
namespace stdfs = std::filesystem;

class DeploymentCommands : public testsupport::CommandHost {
protected:
    void SetUp() override {
        CommandHost::SetUp();
        h_ = stdfs::canonical(home.home());
        codex_ = h_ / ".codex" / "skills";
        claude_ = h_ / ".claude" / "skills";
        stdfs::create_directories(codex_);
        stdfs::create_directories(claude_);
        project_ = h_ / "project";
        stdfs::create_directories(project_);
        libtest::write(codex_ / "demo" / "SKILL.md", libtest::kDemoSkillMd);
        const auto ingested = answer_of("ingest_skill_into_library",
                                        {{"paths", {(codex_ / "demo").string()}}, {"workspaceId", "ws1"}});
        x_ = Json::parse(ingested)["librarySkillId"];
        library_folder_ = h_ / ".agents" / "skills" / ".spaces" / "ws1" / "demo-skill";
        a_ = text("SELECT id FROM skill_deployments WHERE library_skill_id = '" + x_ + "'");
    }

    // "type|phase|status|last_error" of the newest journal row.
    // The command's own row: the rows a removal from the library writes for each place it stages are
    // read apart.
    std::string journal() {
        return text(
            "SELECT operation_type || '|' || phase || '|' || status || '|' || IFNULL(last_error, '') FROM "
            "library_operations WHERE operation_type != 'library_remove_stage' ORDER BY rowid DESC LIMIT 1");
    }
    std::string claude_id() const { return "claude-code:" + (h_ / ".claude").string(); }

    stdfs::path h_, codex_, claude_, project_, library_folder_;
    std::string x_, a_;
};

}  // namespace deploycmdtest
