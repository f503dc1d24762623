// The command runner as scripts use it: answers on standard output, rejections as the last line
// of standard error with exit code 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sqlite3.h>

#include "backend/lib/command_table.hpp"
#include "backend/platform/zip_reader.hpp"
#include "backend/sync/manifest.hpp"
#include "desktop/task_runtime.hpp"

namespace {

// Runs the command runner as a child process in a private home and checks what a script would see:
// exit code, both output streams and the files left behind. The fixture's run() sends the streams
// to files and gathers everything in this struct. The home lasts as long as the test, so
// consecutive runs share the database, which the migration and ingest tests rely on. Tests that
// need several commands in one process write a script file and pass --script.
struct ToolRun {
    int exit_code;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, so absent and empty files look alike to the
// caller. Appending by the count read keeps NUL bytes.
std::string read_file(const std::filesystem::path& p) {
    std::string s;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) s.append(buf.data(), n);
        std::fclose(f);
    }
    return s;
}

void write_file(const std::filesystem::path& p, const std::string& content) {
    FILE* f = std::fopen(p.c_str(), "wb");
    // This assertion returns from the helper only. The failure is recorded, but the calling test
    // goes on.
    ASSERT_NE(f, nullptr) << p;
    EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    std::fclose(f);
}

// Wraps text in single quotes for the shell. A quote inside closes the quoting, adds an escaped
// quote and opens it again, so a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class InvokeTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name give each test its own folder, so tests running side by
        // side do not share a home.
        dir = std::filesystem::temp_directory_path() /
              ("quillmere-invoke-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "home");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The arguments reach the shell as they are, so each caller quotes its own. env -i drops the
    // caller's variables, so no directory setting from outside can move the runner's data out of
    // this home. Every call overwrites the two output files, which is why they are read back
    // before returning.
    ToolRun run(const std::string& args) {
        std::string cmd = "env -i PATH=/usr/bin:/bin HOME=" + quote((dir / "home").string()) + " " +
                          QUILLMERE_INVOKE_PATH + " " + args + " >" + quote((dir / "out").string()) + " 2>" +
                          quote((dir / "err").string());
        int status = std::system(cmd.c_str());
        return ToolRun{WEXITSTATUS(status), read_file(dir / "out"), read_file(dir / "err")};
    }

    std::filesystem::path dir;
};

TEST_F(InvokeTool, PrintsAnswersAndRejections) {
    // Command names are matched by exact case: list_library_skills exists, but the capital L makes
    // it unknown.
    auto not_found = run("List_library_skills '{}'");
    EXPECT_EQ(not_found.exit_code, 1);
    EXPECT_EQ(not_found.out, "");
    EXPECT_EQ(not_found.err, "Command List_library_skills not found\n");

    auto paths = run("e2e_paths '{}'");
    EXPECT_EQ(paths.exit_code, 0);
    EXPECT_EQ(paths.out, "null\n");

    // One key is supplied, so the message has to name the other one, which was left out.
    auto missing = run(R"(remove_deployment '{"librarySkillId":"x"}')");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err,
              "invalid args `deploymentId` for command `remove_deployment`: command remove_deployment missing required "
              "key deploymentId\n");

    // The kind differs from the accepted veltRama in a single capital, so variants are matched by
    // exact case too.
    auto variant = run(R"(fetch_import_source '{"source":{"kind":"veltrama","slug":"s"}}')");
    EXPECT_EQ(variant.exit_code, 1);
    EXPECT_EQ(variant.err,
              "invalid args `source` for command `fetch_import_source`: unknown variant `veltrama`, expected one of "
              "`github`, `veltRama`, `folder`\n");
}

TEST_F(InvokeTool, SendsARawBodyFromAFile) {
    {
        FILE* f = std::fopen((dir / "body.bin").c_str(), "wb");
        // The hex escape ends at P, which is no hex digit, so the file holds four bytes. The first
        // is not valid UTF-8 on its own, so the body cannot pass as text.
        std::fputs("\x89PNG", f);
        std::fclose(f);
    }
    auto raw = run("--raw-body " + quote((dir / "body.bin").string()) + " open_local_path");
    EXPECT_EQ(raw.exit_code, 1);
    EXPECT_EQ(
        raw.err,
        "invalid args `path` for command `open_local_path`: command open_local_path expected a value for key path "
        "but the IPC call used a bytes payload\n");
}

TEST_F(InvokeTool, LogsGoToTheLogFileNotToTheOutput) {
    // No arguments are given here, and the command answers as it does for an empty object.
    auto r = run("e2e_paths");
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir / "home/.local/state/com.orvane.desktop/logs"));
}

TEST_F(InvokeTool, ListsTheCommandTableWithEachPool) {
    auto r = run("--list");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    std::string expected;
    // The expected listing comes from the linked command table in its own order, so a new command
    // needs no change here. The fixed lines further down pin the pools of a few commands, which
    // this comparison alone would let change unnoticed.
    for (const auto& entry : orvane_lib::lib::command_table())
        expected += std::string(entry.name) + "\t" + std::string(desktop::pool_name(entry.pool)) + "\n";
    EXPECT_EQ(r.out, expected);
    for (const char* line : {"e2e_paths\tmain\n", "list_library_skills\tworker\n", "inspect_skill_manifest\tblocking\n",
                             // Pasted text may be megabytes long: reading it never holds the window's main loop.
                             "resolve_import_sources\tworker\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(dir / "home/.local")) << "listing touches no data folder";
}

TEST_F(InvokeTool, ANameThatIsNotTextIsNotFound) {
    // The name ends in a byte that is not valid UTF-8. The message shows U+FFFD in its place, so
    // standard error stays readable text.
    auto r = run(quote("e2e_path\xff") + " '{}'");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Command e2e_path\xEF\xBF\xBD not found\n");
}

TEST_F(InvokeTool, PluginCommandsAreCheckedAgainstTheAccessList) {
    // A known plugin command that the window may not use is reported differently from an unknown
    // one. The names stand in quotes because the shell would take the bar for a pipe.
    auto refused = run("--window settings 'plugin:window|minimize'");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Command plugin:window|minimize not allowed by ACL\n");
    auto unknown = run("'plugin:window|fly'");
    EXPECT_EQ(unknown.err, "Command plugin:window|fly not found\n");
}

TEST_F(InvokeTool, JsonArgumentsAreReadTo128Levels) {
    // The object around the event counts as a level: 127 arrays inside it reach exactly 128, and
    // 128 arrays go one too deep.
    auto event = [](std::size_t levels) {
        return quote(R"({"event":)" + std::string(levels, '[') + std::string(levels, ']') + "}");
    };
    auto read = run("record_http_event " + event(127));
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, "null\n");
    auto refused = run("record_http_event " + event(128));
    EXPECT_EQ(refused.exit_code, 2);
    // The text before the arrays is 9 characters long, so the 128th bracket, the first one too
    // deep, stands at column 9 + 128 = 137.
    EXPECT_EQ(refused.err, "invalid JSON arguments: recursion limit exceeded at line 1 column 137\n");
}

namespace {

// Runs one statement and returns the first column of its first row. A failed open, a failed
// statement and a statement without rows all give an empty string. The open flags do not create a
// missing database. The selected value must not be NULL, because a string cannot be assigned from
// a null pointer.
std::string query_text(const std::filesystem::path& db_path, const char* sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // The statement has to be finalized before the close, which otherwise fails with
        // SQLITE_BUSY. Both calls accept a null pointer, so the failure paths need no branches.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST_F(InvokeTool, AFreshDataFolderGetsAMigratedDatabase) {
    // The command only answers null; starting the runner is what creates and migrates the
    // database.
    ASSERT_EQ(run("e2e_paths").exit_code, 0);
    auto db = dir / "home/.local/share/com.orvane.desktop/orvane.db";
    // Count, lowest and highest id together show that distinct ids leave no gap from 1 to 45.
    // Adding a migration changes this expectation.
    EXPECT_EQ(query_text(db, "SELECT count(*) || ',' || min(id) || ',' || max(id) FROM _migrations"), "45,1,45");
    EXPECT_EQ(query_text(db, "SELECT name FROM _migrations WHERE id = 1"), "001_initial_schema");
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
    EXPECT_FALSE(std::filesystem::exists(dir / "home/.local/share/com.orvane.desktop/db-backups"))
        << "an empty database is not backed up";
}

TEST_F(InvokeTool, AChangedMigrationStopsTheStartWithItsChecksumText) {
    ASSERT_EQ(run("e2e_paths").exit_code, 0);
    auto data = dir / "home/.local/share/com.orvane.desktop";
    // The first run left a migrated database. Altering one stored checksum makes the next start
    // see a migration that no longer matches what was applied. The UPDATE returns no row, so the
    // helper's empty result is ignored.
    query_text(data / "orvane.db", "UPDATE _migrations SET checksum = 'ABC' WHERE name = '002_local_management'");
    auto r = run("e2e_paths");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The same cause has to appear in the message on standard error and in the log, where it
    // follows another prefix.
    const std::string cause =
        "sqlite error: migration 002_local_management checksum mismatch: 迁移文件内容与已应用版本不一致";
    EXPECT_EQ(r.err, "Orvane 启动失败\n本地数据库初始化失败，应用无法启动。\n\n" + cause +
                         "\n\n如迁移前已生成备份，位于：\n" + (data / "db-backups").string() +
                         "\n\n请检查磁盘空间与文件权限，或联系支持人员。\n");
    auto log = read_file(dir / "home/.local/state/com.orvane.desktop/logs/Quillmere.log");
    EXPECT_NE(log.find("failed to initialize database: " + cause), std::string::npos);
}

}  // namespace

TEST_F(InvokeTool, AScriptRunsEveryLineInOneProcess) {
    {
        std::FILE* f = std::fopen((dir / "script").c_str(), "wb");
        // The script mixes a comment with a CRLF ending, a blank line, valid and invalid commands
        // and a last line without a newline. The second command reads back what the first one
        // saved.
        std::fputs(
            "# the state survives between lines, so they share one process\r\n"
            "save_skill_scan_state {\"firstSeen\":{},\"lastScanPaths\":[\"/a\"]}\n"
            "\n"
            "sleep 0.05\n"
            "get_skill_scan_state\n"
            "sleep soon\n"
            "get_skill_scan_state {\"unterminated\n"
            "missing_command {}\n"
            "uninstall_skills {\"paths\":[],\"customRoots\":[]}",
            f);
        std::fclose(f);
    }
    auto r = run("--script " + quote((dir / "script").string()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The comment, the blank line and the valid sleep print nothing. Each bad line gives an error
    // line and the script carries on, which is why the exit code above is still 0.
    EXPECT_EQ(
        r.out,
        "answer save_skill_scan_state null\n"
        "answer get_skill_scan_state {\"firstSeen\":{},\"lastScanPaths\":[\"/a\"]}\n"
        "error sleep sleep needs a number of seconds from 0 to 3600: soon\n"
        "error get_skill_scan_state invalid JSON arguments: parse error at line 1, column 15: syntax error while "
        "parsing object key - invalid string: missing closing quote; last read: '\"unterminated'; expected string "
        "literal\n"
        "error missing_command Command missing_command not found\n"
        "error uninstall_skills 没有可删除的技能目录\n");

    // A script that cannot be read, or one combined with a command, ends with code 2, unlike
    // errors in the lines of a script.
    EXPECT_EQ(run("--script " + quote((dir / "absent").string())).exit_code, 2);
    EXPECT_EQ(run("--script " + quote((dir / "script").string()) + " e2e_paths").exit_code, 2);
}

// The watcher seen from outside, as a script run shows it: one event for a touch, after the
// three quiet seconds. The upper bound leaves room for a busy machine.
TEST_F(InvokeTool, AScriptShowsTheWatchersEventAfterTheQuietPeriod) {
    const auto project = dir / "project";
    std::filesystem::create_directories(project / ".claude/skills/x");
    std::filesystem::create_directories(project / ".git");
    // The event reports a resolved path, while the temporary folder may lie behind a symlink, so
    // the canonical form is used for the comparison.
    const auto skill_md = std::filesystem::canonical(project) / ".claude/skills/x/SKILL.md";
    {
        std::FILE* f = std::fopen(skill_md.c_str(), "wb");
        std::fputs("---\n---\n", f);
        std::fclose(f);
    }
    {
        std::FILE* f = std::fopen((dir / "script").c_str(), "wb");
        // The sleep keeps the process alive beyond the quiet period; without it the script would
        // end before the event. The path goes into the JSON unescaped, so it must not contain
        // quotes or backslashes.
        std::fprintf(f, "configure_scan_watcher {\"sources\":[{\"path\":\"%s\",\"kind\":\"project\"}]}\nsleep 7\n",
                     std::filesystem::canonical(project).c_str());
        std::fclose(f);
    }
    const std::string cmd = "env -i PATH=/usr/bin:/bin HOME=" + quote((dir / "home").string()) + " " +
                            QUILLMERE_INVOKE_PATH + " --script " + quote((dir / "script").string());
    // A pipe is used instead of run() because the test has to act while the runner is working: the
    // first line shows that the watcher is set up, and only then is the file touched. This depends
    // on the runner flushing each line as it is written.
    std::FILE* out = ::popen(cmd.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::array<char, 4096> line{};
    std::vector<std::string> lines;
    std::chrono::steady_clock::time_point touched;
    double delay = -1;
    while (std::fgets(line.data(), line.size(), out)) {
        lines.emplace_back(line.data());
        if (lines.size() == 1) {
            // The clock is read before the touch, so the measured delay cannot come out shorter
            // than the real one.
            touched = std::chrono::steady_clock::now();
            ::utimensat(AT_FDCWD, skill_md.c_str(), nullptr, 0);
        } else if (delay < 0) {
            // Only the first line after the touch sets the delay. The starting value of -1 marks
            // it as unmeasured and fails the lower bound below if no event came.
            delay = std::chrono::duration<double>(std::chrono::steady_clock::now() - touched).count();
        }
    }
    EXPECT_EQ(::pclose(out), 0);
    const std::vector<std::string> expected{"answer configure_scan_watcher 5\n",
                                            "event scan-sources-changed \"" + skill_md.string() + "\"\n"};
    EXPECT_EQ(lines, expected);
    EXPECT_GE(delay, 2.9);
    EXPECT_LT(delay, 6.0);
}

// Text recognition from the runner: a JSON body, an empty file and a file that is no image are
// each refused with their own text, the last at decoding.
TEST_F(InvokeTool, RecognitionRefusesWhatIsNoImage) {
    // Writes the file and returns its quoted path, so the call can stand inside the argument text.
    // The content ends at the first NUL, and an empty string makes an empty file.
    const auto write = [&](const char* name, const char* bytes) {
        std::FILE* f = std::fopen((dir / name).c_str(), "wb");
        std::fputs(bytes, f);
        std::fclose(f);
        return quote((dir / name).string());
    };
    auto json = run("ocr_extract_text '{}'");
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(json.err, "ocr_extract_text 需要 raw 字节体（Uint8Array），而不是 JSON 参数\n");
    auto empty = run("--raw-body " + write("empty", "") + " ocr_extract_text");
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err, "ocr 图片为空\n");
    auto text = run("--raw-body " + write("text", "just some words\n") + " ocr_extract_text");
    EXPECT_EQ(text.exit_code, 1);
    // Only the prefix that names the decoding step is compared; the rest of the message is left
    // open.
    EXPECT_TRUE(text.err.starts_with("ocr decode: ")) << text.err;
}

// A link bar asked for before the quick-import page is ready is delivered only once the page says
// so, as a script run shows from outside.
TEST_F(InvokeTool, AScriptShowsTheLinkBarDeliveredOnlyOnceThePageIsReady) {
    {
        std::FILE* f = std::fopen((dir / "script").c_str(), "wb");
        // The middle command marks the moment the page reports ready: nothing may come before it.
        std::fputs("link_input_open {}\nsleep 0.3\ne2e_paths {}\nquick_import_ready {}\nsleep 0.3\n", f);
        std::fclose(f);
    }
    auto r = run("--script " + quote((dir / "script").string()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    // Splits the output at each newline. A last piece without one would be dropped.
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    // The test has to stop here if the count is wrong, because the sort from the third line on and
    // the indexes below rely on four lines.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "answer link_input_open null");
    EXPECT_EQ(lines[1], "answer e2e_paths null");
    // The delivery runs beside the command that released it, so the two may print in either order.
    std::sort(lines.begin() + 2, lines.end());
    // Sorting puts the answer before the event, whichever of them was printed first.
    EXPECT_EQ(lines[2], "answer quick_import_ready null");
    EXPECT_EQ(lines[3], "event quick-import://link-open {\"seq\":1}");
}

// The runner loads text recognition, HTTP, zip, the Secret Service and libcrypto from their plugin
// modules when a command first needs them, never at start: none of their libraries is among the
// ones it starts with, a command that writes an archive still writes one that the directly linked
// reader opens, and a skill's content hash taken through the module is the directly linked one.
TEST_F(InvokeTool, HeavyLibrariesLoadOnlyWithTheCommandThatNeedsThem) {
    const auto libraries = [&] {
        // With this variable set, the glibc loader lists the libraries a program starts with and
        // exits without running it, so modules opened later do not appear.
        std::string cmd = std::string("env -i LD_TRACE_LOADED_OBJECTS=1 ") + QUILLMERE_INVOKE_PATH + " >" +
                          quote((dir / "libs").string());
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return read_file(dir / "libs");
    }();
    // Finding libc shows that the listing worked. An empty one would pass every absence check
    // below.
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* heavy :
         {"libtesseract", "liblept", "libpng", "libcurl", "libzip", "libsecret", "libglib", "libcrypto"})
        EXPECT_EQ(libraries.find(heavy), std::string::npos) << heavy << " is loaded at start:\n" << libraries;

    const auto bundle = dir / "bundle.zip";
    auto exported = run("export_diagnostics " + quote("{\"savePath\":\"" + bundle.string() + "\"}"));
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    auto archive = orvane_lib::platform::zip::Archive::open_file(bundle);
    ASSERT_TRUE(archive.has_value()) << archive.error();
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) names.push_back(archive->entry(i).value().name);
    EXPECT_NE(std::find(names.begin(), names.end(), "README.txt"), names.end());

    const auto skill = dir / "home" / ".claude" / "skills" / "hashed";
    std::filesystem::create_directories(skill / "notes");
    write_file(skill / "SKILL.md", "---\nname: hashed\ndescription: d\n---\n# hashed\n");
    write_file(skill / "notes" / "a.md", std::string(70000, 'x'));
    // Ingesting and listing are separate processes, so the hash checked below has to come by way
    // of the home that they share.
    auto ingested = run("ingest_skill_into_library " +
                        quote("{\"paths\":[\"" + skill.string() + "\"],\"workspaceId\":\"ws1\"}"));
    ASSERT_EQ(ingested.exit_code, 0) << ingested.err;
    auto listed = run("list_library_skills " + quote("{\"refreshStatus\":false}"));
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const std::string key = "\"contentHash\":\"";
    const auto at = listed.out.find(key);
    ASSERT_NE(at, std::string::npos) << listed.out;
    desktop::ThreadPool pool("compute", 2);
    auto manifest = orvane_lib::sync::build_skill_manifest(skill, pool);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    // The hash is cut straight out of the JSON text: 64 characters, two hex digits for each of 32
    // bytes. One skill was ingested into this home, so the first match belongs to it.
    EXPECT_EQ(listed.out.substr(at + key.size(), 64), manifest->content_hash);
}
