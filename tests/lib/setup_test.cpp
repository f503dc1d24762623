// The set-up hook on a fresh app data folder, and after a database that cannot be opened.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/db/open_database.hpp"
#include "backend/lib/builder.hpp"
#include "backend/records/json/value.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_home.hpp"

namespace {

// Starts the whole application in a headless host over a temporary home folder, then checks what
// start-up left on disk and in the host. The fixture covers a normal start, and its home member is
// declared before the host, so the folder outlives the running program. The second test writes a
// row and backup folders first, so that start-up finds leftovers to settle. The last fixture
// leaves the start to its test, because the broken database file has to be in place before the
// host runs.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::log::init({.directory = {}, .console = false});
        ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    }

    desktop::Reply call(const std::string& command) {
        desktop::Payload payload;
        payload.body = orvane_lib::records::json::Value::object();
        auto reply = host.invoke(command, std::move(payload), "main", std::chrono::seconds(10));
        EXPECT_TRUE(reply) << command;
        // A missing reply is recorded as a failure above, yet a default reply is returned so that
        // the test can go on.
        return reply.value_or(desktop::Reply{});
    }

    testsupport::TempHome home;
    desktop::HeadlessHost host;
};

TEST_F(Shell, SetUpOpensTheDatabaseAndRegistersTheStates) {
    EXPECT_TRUE(std::filesystem::exists(home.app_data() / "orvane.db"));
    EXPECT_EQ(slurp(home.app_data() / ".orvane-device").size(), 37u);
    EXPECT_TRUE(std::filesystem::is_directory(home.home() / ".agents" / "skills"));
    // No exit code means that the program is still running.
    EXPECT_FALSE(host.exit_code());
    auto reply = call("e2e_device_key");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "null");
}

// A removal interrupted before the last start left two backups: one whose skill is gone, one whose
// space copy row still waits for its folder.
TEST(ShellStartUp, SettlesOrphanedLibraryBackupsBeforeTheStatesAreRegistered) {
    testsupport::TempHome home;
    desktop::log::init({.directory = {}, .console = false});
    std::filesystem::create_directories(home.app_data());
    {
        // The connection lives only in this block, so it is closed before the host opens the same
        // file.
        auto connection = orvane_lib::db::open_database(home.app_data() / "orvane.db");
        ASSERT_TRUE(connection) << connection.error().to_string();
        // The slug matches the ending of one backup folder, and nothing exists yet at the row's
        // rel_path.
        ASSERT_TRUE(connection->execute(
            "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json, created_at, "
            "updated_at) VALUES ('s1', 'spaced', '.spaces/ws1/spaced', 'T', 'h', '{}', 'c', 'u')"));
    }
    const auto backups = home.home() / ".agents" / ".orvane-backups";
    const std::string uuid = "00000000-0000-4000-8000-000000000000";
    // No row has the slug "ghost", so this backup belongs to nothing.
    std::filesystem::create_directories(backups / (".orvane-library-remove-" + uuid + "-ghost"));
    std::filesystem::create_directories(backups / (".orvane-library-remove-" + uuid + "-spaced"));
    // The temporary stream is flushed and closed at the end of this statement, before the host
    // starts.
    std::ofstream(backups / (".orvane-library-remove-" + uuid + "-spaced") / "SKILL.md") << "space copy";

    desktop::HeadlessHost host;
    ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    EXPECT_FALSE(std::filesystem::exists(backups / (".orvane-library-remove-" + uuid + "-ghost")));
    EXPECT_FALSE(std::filesystem::exists(backups / (".orvane-library-remove-" + uuid + "-spaced")));
    // The copy returns to the row's rel_path, .spaces/ws1/spaced, and not to a top-level folder
    // named after the slug.
    EXPECT_EQ(slurp(home.home() / ".agents" / "skills" / ".spaces" / "ws1" / "spaced" / "SKILL.md"), "space copy");
    EXPECT_FALSE(std::filesystem::exists(home.home() / ".agents" / "skills" / "spaced"));
}

class ShellAfterDatabaseFailure : public ::testing::Test {
protected:
    testsupport::TempHome home;
    desktop::HeadlessHost host;
};

TEST_F(ShellAfterDatabaseFailure, ShowsTheDialogExitsWithOneAndRegistersNoState) {
    desktop::log::init({.directory = home.root() / "logs", .console = false});
    std::filesystem::create_directories(home.app_data());
    std::ofstream(home.app_data() / "orvane.db")
        << "this is a text file, not a database, and it is long enough to matter";
    // The start itself still succeeds; the database failure shows in the dialog and later in the
    // exit code.
    ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    EXPECT_FALSE(host.exit_code()) << "the program waits for the dialog";
    EXPECT_FALSE(host.tray_menu()) << "no tray after a database failure";
    auto dialogs = host.dialogs();
    // Must stop the test on a mismatch, because the next lines index the first dialog.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Orvane 启动失败");
    EXPECT_EQ(dialogs[0].text,
              "本地数据库初始化失败，应用无法启动。\n\nsqlite error: file is not a database\n\n"
              "如迁移前已生成备份，位于：\n" +
                  (home.app_data() / "db-backups").string() + "\n\n请检查磁盘空间与文件权限，或联系支持人员。");
    EXPECT_NE(slurp(home.root() / "logs" / "Quillmere.log")
                  .find("[orvane_lib][ERROR] failed to initialize database: sqlite error: file is not a database"),
              std::string::npos);
    // A normal start writes this file, so its absence shows that set-up stopped at the database.
    EXPECT_FALSE(std::filesystem::exists(home.app_data() / ".orvane-device"));
    // Closing the dialog is what ends the program, so the exit code is read only afterwards.
    host.close_dialogs();
    EXPECT_EQ(host.exit_code(), 1);
}

}  // namespace
