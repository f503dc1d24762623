// Agent detection in a temporary home folder with a controlled PATH: configuration folders and
// their overrides, executables on PATH, at install places and inside editor extensions, and the
// version probe.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "backend/adapters/detection.hpp"
#include "backend/records/json/codec.hpp"
#include "tests/adapters/agent_fixtures.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace agenttest;
using namespace orvane_lib::adapters;
using orvane_lib::records::AgentInstance;
using orvane_lib::records::DetectionSource;
namespace json = orvane_lib::records::json;

// Builds make-believe agent installations from folders and shell scripts under a temporary home,
// then compares what detection reports with exact paths, order, versions and sources. The tests
// enter at different depths: locate_agent_binary for executables, detect_agent_instances for one
// registry row, detect_agents for the whole table, and probe_agent_version for a single script.
// The fixture has to set PATH and blank the overrides before a test adds its own files. Several
// scripts write process ids or log lines to files, which the tests read afterwards to learn what
// really ran. The row lookup throws on an unknown tool type, so a misspelt name fails the test
// instead of returning a dangling reference.
const AgentAdapterDescriptor& row(std::string_view tool_type) {
    for (const auto& r : agent_registry())
        if (r.tool_type == tool_type) return r;
    throw std::logic_error("no such row");
}

// Keeps the order of the instances, so comparing the result checks the order as well as the
// members.
std::vector<std::string> ids(const std::vector<AgentInstance>& agents) {
    std::vector<std::string> out;
    for (const auto& a : agents) out.push_back(a.instance_id);
    return out;
}

class Detection : public ::testing::Test {
protected:
    void SetUp() override {
        bin = home.root() / "bin";
        stdfs::create_directories(bin);
        // This replaces the whole search path rather than extending it, so agents installed on the
        // machine are not picked up through PATH. Test scripts therefore name tools such as
        // /bin/sleep by their full path.
        home.set("PATH", bin);
        // Overrides the machine may carry would add instances of their own.
        for (const char* variable : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "DSH_HOME"}) home.set(variable, "");
    }

    std::string at_home(std::string_view relative) const { return (home.home() / relative).string(); }

    testsupport::TempHome home;
    stdfs::path bin;
};

TEST_F(Detection, InstancesComeInRegistryOrderAndSortedByInstanceId) {
    stdfs::create_directories(home.home() / ".claude/skills");
    stdfs::create_directories(home.root() / "alt-claude/skills");
    home.set("CLAUDE_CONFIG_DIR", home.root() / "alt-claude");
    // This folder has no skills subfolder, so its instance is still expected, but with an empty
    // list of skill folders.
    stdfs::create_directories(home.home() / ".codex");
    stdfs::create_directories(home.home() / ".gemini/skills");
    stdfs::create_directories(home.home() / ".config/opencode/skills");
    stdfs::create_directories(home.home() / ".augment-code/skills");
    stdfs::create_directories(home.home() / ".augment");
    write_file(home.home() / ".cursor", "a file is not a configuration folder");
    make_script(bin / "gemini", "echo 'gemini 0.9.1'");

    const std::string alt = (home.root() / "alt-claude").string();
    // Rows follow the registry, while instances within a row are ordered by id: .augment comes
    // before .augment-code although the table names .augment-code first. Only gemini has an
    // executable here, so it alone carries a version, a binary path and a source.
    const std::vector<AgentInstance> expected_in_rows = {
        {"claude-code:" + alt, "claude-code", std::nullopt, "claude", {alt + "/skills"}, alt, std::nullopt, {}},
        {"claude-code:" + at_home(".claude"),
         "claude-code",
         std::nullopt,
         "claude",
         {at_home(".claude/skills")},
         at_home(".claude"),
         std::nullopt,
         {}},
        {"codex:" + at_home(".codex"), "codex", std::nullopt, "codex", {}, at_home(".codex"), std::nullopt, {}},
        {"gemini-cli:" + at_home(".gemini"),
         "gemini-cli",
         "gemini 0.9.1",
         "gemini",
         {at_home(".gemini/skills")},
         at_home(".gemini"),
         (bin / "gemini").string(),
         {DetectionSource::cli()}},
        {"opencode:" + at_home(".config/opencode"),
         "opencode",
         std::nullopt,
         "opencode",
         {at_home(".config/opencode/skills")},
         at_home(".config/opencode"),
         std::nullopt,
         {}},
        {"augment:" + at_home(".augment"),
         "augment",
         std::nullopt,
         "augment",
         {},
         at_home(".augment"),
         std::nullopt,
         {}},
        {"augment:" + at_home(".augment-code"),
         "augment",
         std::nullopt,
         "augment",
         {at_home(".augment-code/skills")},
         at_home(".augment-code"),
         std::nullopt,
         {}},
    };
    EXPECT_EQ(json::to_json(detect_agents()), json::to_json(expected_in_rows));

    const auto sorted = detect_agents_sorted();
    // The sorted variant orders by id across all rows, which moves augment from the end of the
    // list to the front.
    EXPECT_EQ(ids(sorted), (std::vector<std::string>{
                               "augment:" + at_home(".augment"), "augment:" + at_home(".augment-code"),
                               "claude-code:" + alt, "claude-code:" + at_home(".claude"), "codex:" + at_home(".codex"),
                               "gemini-cli:" + at_home(".gemini"), "opencode:" + at_home(".config/opencode")}));
}

TEST_F(Detection, AnOverrideNamingTheHomeFolderAgainCountsOnceUnlessLetterCaseDiffers) {
    stdfs::create_directories(home.home() / ".claude");
    // The second folder differs only in letter case and must exist as well, since an override
    // naming a missing folder adds no instance.
    stdfs::create_directories(home.home() / ".Claude");
    struct Case {
        std::string override_dir;
        std::vector<std::string> expected;
    };
    // A trailing slash or a doubled slash still names the same folder, so those spellings give one
    // instance with the plain path in its id. ".Claude" is a different folder and gives two, with
    // the capital first because 'C' sorts before 'c' in bytes. The missing override neither adds
    // an instance nor hides the one from the home folder.
    const Case cases[] = {
        {at_home(".claude"), {"claude-code:" + at_home(".claude")}},
        {at_home(".claude") + "/", {"claude-code:" + at_home(".claude")}},
        {home.home().string() + "//.claude", {"claude-code:" + at_home(".claude")}},
        {at_home(".Claude"), {"claude-code:" + at_home(".Claude"), "claude-code:" + at_home(".claude")}},
        {at_home("missing"), {"claude-code:" + at_home(".claude")}},
    };
    for (const auto& c : cases) {
        home.set("CLAUDE_CONFIG_DIR", c.override_dir);
        EXPECT_EQ(ids(detect_agent_instances(row("claude-code"))), c.expected) << c.override_dir;
    }
}

TEST_F(Detection, ARelativeOverrideIsTakenFromTheCurrentFolderAndShownAsWritten) {
    stdfs::create_directories(home.root() / "rel-claude/skills");
    home.set("CLAUDE_CONFIG_DIR", "rel-claude");
    const auto previous = stdfs::current_path();
    // The working folder belongs to the whole process. It is put back before the assertions,
    // because a failing ASSERT returns from the test at once and would leave later tests in the
    // wrong folder.
    stdfs::current_path(home.root());
    const auto found = detect_agent_instances(row("claude-code"));
    stdfs::current_path(previous);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].instance_id, "claude-code:rel-claude");
    EXPECT_EQ(found[0].config_dir, "rel-claude");
    EXPECT_EQ(found[0].skill_dirs, std::vector<std::string>{"rel-claude/skills"});
}

TEST_F(Detection, SearchPathTakesTheFirstFolderAndTheBareNameFirst) {
    const auto first = home.root() / "bin1";
    const auto second = home.root() / "bin2";
    make_script(first / "claude.exe", "echo exe");
    make_script(first / "claude", "echo bare");
    make_script(second / "claude", "echo second");
    stdfs::create_directories(bin / "claude");  // a folder of that name does not count
    // The entries are bin, an empty one, bin1 and bin2. In bin the name is a folder and is passed
    // over, and the empty entry yields nothing. bin1 holds both claude and claude.exe, and the
    // bare name wins; bin2 is not needed. Each script prints a different word, so the version
    // "bare" proves which one ran.
    home.set("PATH", bin.string() + "::" + first.string() + ":" + second.string());

    const auto found = detect_agent_instances(row("claude-code"));
    ASSERT_EQ(found.size(), 1u);
    // Without a configuration folder the id ends in "default", and the folder fields stay empty.
    EXPECT_EQ(json::to_json(found[0]), json::to_json(AgentInstance{"claude-code:default",
                                                                   "claude-code",
                                                                   "bare",
                                                                   "claude",
                                                                   {},
                                                                   std::nullopt,
                                                                   (first / "claude").string(),
                                                                   {DetectionSource::cli()}}));
}

TEST_F(Detection, RelativeSearchPathEntriesAreNeverSearched) {
    // Each stand-in notes that it ran: an agent must never be run from the working folder.
    const auto ran = home.root() / "ran";
    const auto stand_in = "echo ran >> '" + ran.string() + "'; echo relative";
    make_script(home.root() / "relbin/claude", stand_in);
    make_script(home.root() / "claude", stand_in);
    const auto previous = stdfs::current_path();
    stdfs::current_path(home.root());
    // The values cover a plain name, a leading "./", the working folder itself, a path through
    // "..", and a relative entry ahead of an absolute one. bin holds no claude yet, so the last
    // value must find nothing too.
    for (const std::string& search :
         std::vector<std::string>{"relbin", "./relbin", ".", "relbin/../relbin", "relbin:" + bin.string()}) {
        home.set("PATH", search);
        EXPECT_TRUE(locate_agent_binary(row("claude-code")).empty()) << search;
        EXPECT_TRUE(detect_agent_instances(row("claude-code")).empty()) << search;
    }
    // An absolute entry after a relative one is still searched.
    make_script(bin / "claude", "echo 2.1.0");
    home.set("PATH", "relbin:" + bin.string());
    const auto found = detect_agent_instances(row("claude-code"));
    stdfs::current_path(previous);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].binary_path, (bin / "claude").string());
    EXPECT_EQ(found[0].version, "2.1.0");
    EXPECT_FALSE(stdfs::exists(ran));
}

TEST_F(Detection, SuffixedNamesAreFoundAndRun) {
    stdfs::create_symlink(home.root() / "nowhere", bin / "claude");  // a dangling link does not count
    // With the bare name unusable, the search goes on to the suffixed name in the same folder. The
    // .cmd file is a shell script with an interpreter line, so it runs like any other and its
    // version can be read.
    make_script(bin / "claude.cmd", "echo '1.0.3 (Claude Code)'");
    const auto hits = locate_agent_binary(row("claude-code"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (AgentBinaryHit{(bin / "claude.cmd").string(), DetectionSource::cli()}));
    const auto found = detect_agent_instances(row("claude-code"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].version, "1.0.3 (Claude Code)");
}

TEST_F(Detection, NoFolderAndNoExecutableMeansNoInstance) {
    // Each row is tried alone before the whole table, so a failure names the tool type that found
    // something.
    for (const auto& r : agent_registry()) EXPECT_TRUE(detect_agent_instances(r).empty()) << r.tool_type;
    EXPECT_TRUE(detect_agents().empty());
}

TEST_F(Detection, EditorExtensionsPickTheGreatestFolderPerEditor) {
    const auto claude_in = [&](std::string_view editor_folder, std::string_view extension) {
        // The script prints its own extension folder name, so a version read later tells which
        // copy was run.
        return make_script(home.home() / editor_folder / "extensions" / extension / "resources/native-binary/claude",
                           "echo " + std::string(extension));
    };
    claude_in(".vscode", "anthropic.claude-code-2.0.10-linux-x64");
    // Folder names are compared as bytes, not as version numbers: "2.0.9" beats "2.0.10" because
    // '9' is greater than '1' at the first differing character.
    const auto newest_by_bytes = claude_in(".vscode", "anthropic.claude-code-2.0.9-linux-x64");
    claude_in(".vscode", "Anthropic.claude-code-9.0.0-linux-x64");  // the prefix is case-sensitive
    const auto in_cursor = claude_in(".cursor", "anthropic.claude-code-1.0.0-linux-x64");
    // An empty file without execute permission is still expected as a hit: locating an executable
    // does not try to run it. It also shows that the .exe name is accepted inside extensions.
    write_file(home.home() / ".windsurf/extensions/anthropic.claude-code-1.0.0/resources/native-binary/claude.exe", "");

    auto hits = locate_agent_binary(row("claude-code"));
    EXPECT_EQ(hits, (std::vector<AgentBinaryHit>{
                        {newest_by_bytes.string(), DetectionSource::in_ide("vscode")},
                        {in_cursor.string(), DetectionSource::in_ide("cursor")},
                        {at_home(".windsurf/extensions/anthropic.claude-code-1.0.0/resources/native-binary/claude.exe"),
                         DetectionSource::in_ide("windsurf")},
                    }));

    // The remote-server folder sorts after the desktop one, so its copy wins within the editor.
    const auto on_server = claude_in(".vscode-server", "anthropic.claude-code-0.1.0");
    // The .vscode-oss folder counts as an editor of its own, vscodium, and comes last. The server
    // copy replaces the desktop hit of vscode instead of adding to it, so the three earlier hits
    // become four, not five.
    const auto in_vscodium = claude_in(".vscode-oss", "anthropic.claude-code-0.2.0");
    hits = locate_agent_binary(row("claude-code"));
    ASSERT_EQ(hits.size(), 4u);
    // Version 0.1.0 wins over 2.0.9 here, so the editor folder outweighs the version in the
    // extension name.
    EXPECT_EQ(hits[0].path, on_server.string());
    EXPECT_EQ(hits[3], (AgentBinaryHit{in_vscodium.string(), DetectionSource::in_ide("vscodium")}));

    // No configuration folder: one instance that runs the first hit for its version.
    const auto found = detect_agent_instances(row("claude-code"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].instance_id, "claude-code:default");
    EXPECT_EQ(found[0].binary_path, on_server.string());
    EXPECT_EQ(found[0].version, "anthropic.claude-code-0.1.0");
    // All four hits are kept as sources, although only the first supplies the path and the
    // version.
    EXPECT_EQ(found[0].detection_sources.size(), 4u);
}

TEST_F(Detection, SourcesComeInPathInstallExtensionOrder) {
    const auto& codex = row("codex");
    make_script(bin / "codex", "echo codex-cli 0.40.0");
    make_script(home.home() / ".local/share/Codex/codex", "echo desktop");
    // The path inside the extension is read from the registry row, so this test follows the table
    // if that entry changes.
    make_script(home.home() / ".cursor/extensions/openai.chatgpt-0.4.0-linux-x64" / codex.extensions[0].binary_paths[0],
                "echo extension");
    stdfs::create_directories(home.home() / ".codex/skills");

    // Three executables and one configuration folder make one instance, not three. The copy on
    // PATH supplies binary_path and version, while the other two only add their sources.
    const auto found = detect_agent_instances(codex);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(json::to_json(found[0]), json::to_json(AgentInstance{"codex:" + at_home(".codex"),
                                                                   "codex",
                                                                   "codex-cli 0.40.0",
                                                                   "codex",
                                                                   {at_home(".codex/skills")},
                                                                   at_home(".codex"),
                                                                   (bin / "codex").string(),
                                                                   {DetectionSource::cli(), DetectionSource::desktop(),
                                                                    DetectionSource::in_ide("cursor")}}));
}

TEST_F(Detection, EveryConfigurationFolderRunsTheProbeOnce) {
    const auto runs = home.root() / "runs";
    make_script(bin / "augment-code", "echo run >> '" + runs.string() + "'; echo 0.5.0");
    stdfs::create_directories(home.home() / ".augment");
    stdfs::create_directories(home.home() / ".augment-code");
    const auto found = detect_agent_instances(row("augment"));
    ASSERT_EQ(found.size(), 2u);
    for (const auto& instance : found) EXPECT_EQ(instance.version, "0.5.0");
    // Two configuration folders mean two instances, and the probe runs separately for each, which
    // leaves exactly two lines. Sharing one result between them would leave a single "run".
    EXPECT_EQ(read_file(runs), "run\nrun\n");
}

TEST_F(Detection, VersionProbeOutputs) {
    struct Case {
        std::string_view label;
        std::string script;
        std::optional<std::string> expected;
    };
    // The doubled backslashes reach the shell as single ones, and its printf turns them into
    // control characters. "$# $1" giving "1 --version" proves that exactly one argument is passed.
    // The read command fails at once on empty input, so "eof" is printed. \377 is the byte 0xFF,
    // which is not valid UTF-8 and comes back as the three bytes of U+FFFD.
    const Case cases[] = {
        {"trimmed standard output", "printf '\\n  1.0.0 \\t\\n'", "1.0.0"},
        {"two lines stay two lines", "printf 'tool 2.0\\nbuild 7\\n'", "tool 2.0\nbuild 7"},
        {"standard error when the output is blank", "echo '   '; echo 'v3.1' >&2", "v3.1"},
        {"standard output wins over standard error", "echo out; echo err >&2", "out"},
        {"the exit status is not looked at", "echo 4.2.0; exit 3", "4.2.0"},
        {"nothing printed", "exit 0", std::nullopt},
        {"the argument passed", "echo \"$# $1\"", "1 --version"},
        {"input is empty", "read line || echo eof", "eof"},
        {"invalid UTF-8 is replaced", "printf 'v\\377'", "v\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const auto script = make_script(home.root() / "probe", c.script);
        EXPECT_EQ(probe_agent_version(script.string()), c.expected) << c.label;
    }
    write_file(home.root() / "not-executable", "#!/bin/sh\necho 1\n");
    // A file that cannot be started gives no version, the same answer as a program that prints
    // nothing.
    EXPECT_EQ(probe_agent_version((home.root() / "not-executable").string()), std::nullopt);
    EXPECT_EQ(probe_agent_version((home.root() / "missing").string()), std::nullopt);
}

bool process_gone(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process exists. An error other than
    // ESRCH, such as a lack of permission, means it is still there.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    // A killed child of someone else may linger as a zombie until its new parent reaps it.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the command name, which stands in parentheses and may contain some
    // itself, hence the search from the end. In "123 (sh) Z" the last ')' is at index 7, so the
    // state is at index 9. If the file has vanished by now, the text is empty and the answer is
    // false, so a caller may need to ask again.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST_F(Detection, AProbeStillRunningAtTheLimitIsKilledWithWhatItStarted) {
    const auto pids = home.root() / "pids";
    // $$ is the shell and $! the background sleep. The script prints "1.0" before it hangs, so the
    // missing version below shows that output gathered before the limit is dropped.
    const auto script = make_script(home.root() / "hangs",
                                    "echo 1.0 \n/bin/sleep 30 &\necho $$ $! > '" + pids.string() + "'\nwait");
    EXPECT_EQ(probe_agent_version(script.string(), std::chrono::milliseconds(300)), std::nullopt);

    pid_t shell = 0;
    pid_t sleeper = 0;
    std::istringstream(read_file(pids)) >> shell >> sleeper;
    // The ids stay 0 if the script never wrote them, and kill with pid 0 addresses the test's own
    // process group, so they are checked before use.
    ASSERT_GT(shell, 0);
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(process_gone(shell));
    bool sleeper_gone = false;
    // The sleeper is a grandchild of the test and may take a moment to disappear. The loop allows
    // up to 200 waits of 10 milliseconds, about two seconds, far less than the 30 seconds it would
    // sleep if left alone.
    for (int i = 0; i < 200 && !sleeper_gone; ++i) {
        sleeper_gone = process_gone(sleeper);
        if (!sleeper_gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(sleeper_gone);
}

TEST_F(Detection, AgentsThatHangAreProbedSideBySideAndKilled) {
    // Each hanging stand-in waits until all three have started before it says so. Probed one after
    // another, only the last one started could ever see the other two: each earlier one is killed
    // at its limit before the next begins.
    const auto log = home.root() / "log";
    const auto pids = home.root() / "pids";
    // Each script records its id, logs "started", and polls until three such lines exist. The
    // final exec replaces the shell without changing its process id, so the recorded id still
    // names the process that must be killed.
    const std::string hang = "echo $$ >> '" + pids.string() + "'\necho started >> '" + log.string() +
                             "'\nwhile [ \"$(/bin/grep -c started '" + log.string() +
                             "')\" -lt 3 ]; do /bin/sleep 0.05; done\necho saw-all >> '" + log.string() +
                             "'\nexec /bin/sleep 30";
    for (const char* name : {"claude", "codex", "opencode"}) make_script(bin / name, hang);
    // This agent answers at once, which shows that hanging neighbours do not cost it its version.
    make_script(bin / "gemini", "echo 'gemini 0.9.1'");

    std::map<std::string, std::optional<std::string>> versions;
    for (const auto& agent : detect_agents()) versions[agent.tool_type] = agent.version;
    // The agents that hang are still listed, just without a version.
    EXPECT_EQ(versions, (std::map<std::string, std::optional<std::string>>{{"claude-code", std::nullopt},
                                                                           {"codex", std::nullopt},
                                                                           {"gemini-cli", "gemini 0.9.1"},
                                                                           {"opencode", std::nullopt}}));

    std::istringstream log_lines(read_file(log));
    int saw_all = 0;
    for (std::string line; std::getline(log_lines, line);) saw_all += line == "saw-all";
    // Three lines mean that each hanging script was alive while the other two had already started.
    EXPECT_EQ(saw_all, 3) << read_file(log);

    std::istringstream pid_lines(read_file(pids));
    int hung = 0;
    for (pid_t pid = 0; pid_lines >> pid; ++hung) EXPECT_TRUE(process_gone(pid)) << pid;
    // Without this count, an empty id file would let the loop above pass without checking a single
    // process.
    EXPECT_EQ(hung, 3);
}

TEST_F(Detection, AProbeThatEndsButLeavesAChildHoldingItsOutputStillGivesItsVersion) {
    const auto pid_file = home.root() / "pid";
    // The background sleep inherits the script's output, so the pipe stays open for 30 seconds
    // after the script exits. Waiting for the end of the output would run into the limit and lose
    // the version, so the script's own exit has to be enough.
    const auto script = make_script(home.root() / "forks",
                                    "echo 5.0.1\n/bin/sleep 30 &\necho $! > '" + pid_file.string() + "'\nexit 0");
    EXPECT_EQ(probe_agent_version(script.string()), "5.0.1");
    // The sleeper may outlive the probe, so the test ends it. atoi gives 0 for an empty file, and
    // kill with 0 would strike the test's own process group, hence the check for a positive id.
    if (pid_t left = std::atoi(read_file(pid_file).c_str()); left > 0) ::kill(left, SIGKILL);
}

}  // namespace
