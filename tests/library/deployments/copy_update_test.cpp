// Updating a deployed copy in place while keeping what the skill's manifest never lists.
#include "backend/library/deployments/copy_update.hpp"

#include <algorithm>

#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace library = orvane_lib::library;

class CopyUpdate : public LibraryTest {};

// Lists what an update has to carry over: tool caches, environments, agent homes, finder files,
// links and special files. Only the topmost passed-over entry is reported, so "node_modules"
// stands for all below it, while the listed "scripts" folder is entered and yields
// "scripts/__pycache__".
TEST_F(CopyUpdate, FindsEveryEntryTheManifestPassesOver) {
    const auto copy = at("copy");
    write(copy / "SKILL.md", "listed");
    write(copy / "scripts/run.py", "listed");
    write(copy / "scripts/__pycache__/run.pyc", "cache");
    write(copy / "node_modules/a/index.js", "dep");
    write(copy / ".venv/bin/python", "env");
    write(copy / ".claude/settings.json", "agent home");
    write(copy / "docs/.DS_Store", "finder");
    write(copy / "Thumbs.db", "explorer");
    // The target does not exist, so the link has to be reported as an entry itself, without being
    // followed.
    link(at("outside"), copy / "to-outside");
    // A named pipe is neither file nor folder, and opening one for reading can block until a
    // writer appears; it has to be recognised by its type.
    ASSERT_EQ(::mkfifo((copy / "pipe").c_str(), 0600), 0);

    auto found = library::entries_outside_manifest(copy);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{".claude", ".venv", "Thumbs.db", "docs/.DS_Store", "node_modules",
                                               "pipe", "scripts/__pycache__", "to-outside"}));
}

// The update parks the old folder under a hidden name, moves the new one into place and, if that
// fails, moves the old one back. Here both later moves fail, and the error has to carry both
// reasons and the path where the user's files now are.
TEST_F(CopyUpdate, APlacementThatCannotKeepTheOldFolderSaysWhereItIs) {
    const auto copy = at("agents/copy");
    write(copy / "SKILL.md", "old");
    write(copy / "node_modules/dep.js", "kept");
    const std::vector<records::ManifestFile> files = {file_entry("SKILL.md")};
    const orvane_lib::sync::ContentSnapshot snapshot = {content("SKILL.md", "new")};
    // The new folder cannot be placed, and the parked old one cannot come back either.
    ScriptedSteps steps([](std::string_view step, const stdfs::path& from, const stdfs::path&) {
        return step == "rename_noreplace" && from.filename().string().starts_with(".orvane-copy-")
                   ? std::optional(err(std::errc::io_error))
                   : std::nullopt;
    });
    auto r = library::update_copy_keeping_unlisted(copy, files, snapshot, steps);
    ASSERT_FALSE(r);
    const auto parked = hidden_entries(at("agents"));
    // One hidden entry means that the half-made new folder was removed and the parked one was
    // kept.
    ASSERT_EQ(parked.size(), 1u) << "the kept entries go back into the parked old folder";
    const auto backup = *std::find_if(parked.begin(), parked.end(),
                                      [](const std::string& n) { return n.starts_with(".orvane-copy-backup-"); });
    EXPECT_EQ(r.error(), "覆盖替换失败: Input/output error (os error 5)；原目录未能恢复，仍在 " +
                             (at("agents") / backup).string() + ": Input/output error (os error 5)");
    // node_modules is complete inside the parked folder, and SKILL.md still has the old text, so
    // nothing of the user's is lost.
    EXPECT_EQ(tree(at("agents") / backup), (std::map<std::string, std::string>{{"SKILL.md", "old"},
                                                                               {"node_modules", "d"},
                                                                               {"node_modules/dep.js", "kept"}}));
}

}  // namespace
}  // namespace librarytest
