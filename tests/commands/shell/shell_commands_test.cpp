// The application shell's commands through the real dispatcher, on a fresh app data folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "backend/platform/sha256.hpp"
#include "backend/records/json/codec.hpp"
#include "tests/support/command_host.hpp"
#include "tests/support/files.hpp"

namespace {

// A stand-in program that writes its arguments, one per line, to `record`.
void fake_program(const std::filesystem::path& at, const std::filesystem::path& record) {
    std::filesystem::create_directories(at.parent_path());
    // The arguments go to a `.part` file that is then renamed, so once `record` exists it is
    // complete. The arguments "open" and "/r/a b" give "open\n/r/a b\n". The record path stands in
    // single quotes and must not hold one itself.
    std::ofstream(at) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part'\nmv '" << record.string()
                      << ".part' '" << record.string() << "'\n";
    ::chmod(at.c_str(), 0755);
}

// A started program may still be running when the command answers, so its record is polled for:
// 500 rounds of 10 ms, about five seconds. Running out of rounds is not reported here; the read
// follows either way.
std::string wait_for(const std::filesystem::path& p) {
    for (int i = 0; i < 500 && !std::filesystem::exists(p); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return slurp(p);
}

class Shell : public testsupport::CommandHost {};

using Json = orvane_lib::records::json::Value;

TEST_F(Shell, RuntimeBundleInfoOfAnUnpackagedBuild) {
    EXPECT_EQ(call("get_runtime_bundle_info").json, R"({"legacyBundle":false,"installer":null})");
}

TEST_F(Shell, WindowCommandsAnswerNullWithoutWindows) {
    EXPECT_EQ(call("main_window_ready").json, "null");
    EXPECT_EQ(call("link_input_open").json, "null");
}

TEST_F(Shell, OpenLocalPathStartsTheFileBrowserWithThePath) {
    auto bin = home.root() / "bin";
    fake_program(bin / "gio", home.root() / "gio-args");
    home.set("PATH", bin.string() + ":/usr/bin:/bin");
    // The space shows that the path travels as one argument; split at the space, the record would
    // hold three lines instead of two.
    auto file = home.root() / "a file.txt";
    std::ofstream(file) << "x";
    EXPECT_EQ(call("open_local_path", Json{{"path", file.string()}}).json, "null");
    EXPECT_EQ(wait_for(home.root() / "gio-args"), "open\n" + file.string() + "\n");

    auto missing = (home.root() / "nope").string();
    EXPECT_EQ(error_of("open_local_path", Json{{"path", missing}}), "目录不存在：" + missing);
}

TEST_F(Shell, OpenLocalPathReportsABrowserThatCannotStart) {
    // The folder `empty-bin` is never created and the system folders are left out, so no `gio` can
    // be found. The path to open does exist, which separates this message from the one for a
    // missing folder.
    home.set("PATH", home.root() / "empty-bin");
    EXPECT_EQ(error_of("open_local_path", Json{{"path", home.root().string()}}),
              "无法打开目录：No such file or directory (os error 2)");
}

// Without a file manager `gio open` ends at once with its reason on standard error: the answer
// carries that reason instead of claiming the folder opened.
TEST_F(Shell, OpenLocalPathReportsWhyNoFileBrowserOpened) {
    auto bin = home.root() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "gio") << "#!/bin/sh\necho 'gio: no handler here' >&2\nexit 2\n";
    ::chmod((bin / "gio").c_str(), 0755);
    home.set("PATH", bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(error_of("open_local_path", Json{{"path", home.root().string()}}), "无法打开目录：gio: no handler here");

    // Rewriting the file keeps its mode, so it stays executable without another chmod. With
    // nothing on standard error, the answer falls back to the exit status.
    std::ofstream(bin / "gio") << "#!/bin/sh\nexit 3\n";
    EXPECT_EQ(error_of("open_local_path", Json{{"path", home.root().string()}}), "无法打开目录：exit status 3");
}

// The real launcher in an environment that knows no application for folders.
TEST_F(Shell, OpenLocalPathWithoutAnyFolderHandler) {
    if (!std::filesystem::exists("/usr/bin/gio")) GTEST_SKIP() << "gio is not installed";
    auto empty = home.root() / "no-applications";
    std::filesystem::create_directories(empty);
    home.set("PATH", "/usr/bin:/bin");
    // All four variables point at the empty folder; one left alone could lead `gio` to an
    // installed application, and the folder would really open.
    for (const char* name : {"XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        home.set(name, empty.string());
    const auto error = error_of("open_local_path", Json{{"path", home.root().string()}});
    EXPECT_TRUE(error.starts_with("无法打开目录：")) << error;
    // Only the content type is looked for, because the rest of the sentence is worded by `gio`
    // itself.
    EXPECT_NE(error.find("inode/directory"), std::string::npos) << error;
}

TEST_F(Shell, SkillEditorsAreFoundAndStartedWithTheirArguments) {
    EXPECT_EQ(call("detect_skill_editors").json, "[]");
    fake_program(home.home() / ".local/bin/code", home.root() / "code-args");
    fake_program(home.home() / ".local/share/ZCode/zcode", home.root() / "zcode-args");
    std::filesystem::create_directories(home.home() / ".local/share/Trae/trae");  // a folder does not count
    // The whole text is compared, so this also fixes the order of the editors and the absence of
    // Trae.
    EXPECT_EQ(call("detect_skill_editors").json,
              R"([{"id":"vscode","label":"VS Code"},{"id":"zcode","label":"ZCode"}])");

    auto folder = home.root().string();
    EXPECT_EQ(call("launch_skill_editor", Json{{"editorId", "vscode"}, {"path", folder}}).json, "null");
    EXPECT_EQ(wait_for(home.root() / "code-args"), folder + "\n");
    EXPECT_EQ(call("launch_skill_editor", Json{{"editorId", "zcode"}, {"path", folder}}).json, "null");
    // Unlike the first editor, which gets the folder alone, this one needs an option before it.
    EXPECT_EQ(wait_for(home.root() / "zcode-args"), "--open-workspace\n" + folder + "\n");
}

TEST_F(Shell, LaunchSkillEditorErrors) {
    auto folder = home.root().string();
    auto missing = (home.root() / "missing").string();
    struct Case {
        std::string editor;
        std::string path;
        std::string error;
    };
    // The ids are case-sensitive. The second case is wrong in both id and path and expects the
    // path's error, so the folder is checked before the id. The third is a known editor with
    // nothing installed.
    const Case cases[] = {
        {"VSCode", folder, "未知编辑器：VSCode"},
        {"nothing", missing, "目录不存在：" + missing},
        {"trae", folder, "Trae 未安装或安装位置异常"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of("launch_skill_editor", Json{{"editorId", c.editor}, {"path", c.path}}), c.error) << c.editor;
}

TEST_F(Shell, SaveExportedFileReplacesTheWholeFile) {
    auto target = home.root() / "export.json";
    // The old text has 25 characters and the new one two, so writing without truncation would
    // leave a visible tail after "hi".
    std::ofstream(target) << "a much longer old content";
    EXPECT_EQ(call("save_exported_file", Json{{"path", target.string()}, {"bytes", {104, 105}}}).json, "null");
    EXPECT_EQ(slurp(target), "hi");
    auto nowhere = home.root() / "no-such-folder" / "x.json";
    EXPECT_EQ(error_of("save_exported_file", Json{{"path", nowhere.string()}, {"bytes", {1}}}),
              "写入文件失败：No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));
    // Only the target is left in its folder: no temporary file stays behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(home.root()))
        if (e.path().filename().string().starts_with(".export")) ++entries;
    EXPECT_EQ(entries, 0u);
}

// A path holding U+0000 would be cut there by every system call: "<dir>/a\0b" would overwrite
// "<dir>/a", "<dir>/\0x" would open "<dir>". A write refuses it with the cause; a folder to open
// names nothing that exists, although the part before the byte does.
TEST_F(Shell, PathsHoldingANulByteAreRefusedWithTheCause) {
    using namespace std::string_literals;
    const std::string cause = "file name contained an unexpected NUL byte";
    auto bin = home.root() / "bin";
    fake_program(bin / "gio", home.root() / "gio-args");
    home.set("PATH", bin.string() + ":/usr/bin:/bin");
    fake_program(home.home() / ".local/bin/code", home.root() / "code-args");
    const auto cut = home.root() / "a";
    std::ofstream(cut) << "old";
    const std::string folder = home.root().string();

    // The `s` suffix keeps the byte: "\0b"s is a string of two characters, while the plain literal
    // would end at once and append nothing.
    EXPECT_EQ(error_of("save_exported_file", Json{{"path", cut.string() + "\0b"s}, {"bytes", {65}}}),
              "写入文件失败：" + cause);
    EXPECT_EQ(slurp(cut), "old");
    EXPECT_EQ(error_of("open_local_path", Json{{"path", folder + "/\0x"s}}), "目录不存在：" + folder + "/\0x"s);
    EXPECT_EQ(error_of("launch_skill_editor", Json{{"editorId", "nothing"}, {"path", folder + "\0/x"s}}),
              "目录不存在：" + folder + "\0/x"s);
    // Refused before anything started: the stand-ins were never run.
    EXPECT_FALSE(std::filesystem::exists(home.root() / "gio-args"));
    EXPECT_FALSE(std::filesystem::exists(home.root() / "code-args"));
}

TEST_F(Shell, StagedImagesAreAddressedByTheirDigest) {
    Json bytes = {137, 80, 78, 71};
    auto expected = "local:" + orvane_lib::platform::sha256_hex(std::string("\x89PNG", 4));
    auto icon = call("save_staged_skill_icon", Json{{"bytes", bytes}});
    auto cover = call("save_staged_skill_cover", Json{{"bytes", bytes}});
    EXPECT_EQ(icon.json, "\"" + expected + "\"");
    // The reference depends on the bytes alone, so an icon and a cover with the same content share
    // one.
    EXPECT_EQ(cover.json, icon.json);
    EXPECT_EQ(call("read_staged_skill_icon", Json{{"reference", expected}}).json, "[137,80,78,71]");
    EXPECT_EQ(error_of("save_staged_skill_icon", Json{{"bytes", Json::array()}}), "图标字节为空");
    EXPECT_EQ(error_of("read_staged_skill_icon", Json{{"reference", "local:abc"}}), "非法的暂存图标引用: local:abc");
    // Sixty-four hex digits have the form of a SHA-256 digest, so this reference passes the check
    // that "local:abc" fails and gets as far as the lookup.
    auto absent = "local:" + std::string(64, 'a');
    EXPECT_EQ(error_of("read_staged_skill_icon", Json{{"reference", absent}}), "暂存图标不存在: " + absent);
}

}  // namespace
