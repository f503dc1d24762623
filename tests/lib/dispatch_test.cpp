// Command dispatch through the real dispatcher on the headless host: the name filter, argument
// and state errors, main and task commands, and the commands that never answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "backend/commands/managed_states.hpp"
#include "backend/lib/builder.hpp"
#include "backend/lib/command_table.hpp"
#include "backend/records/json/codec.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/temp_home.hpp"

namespace {

// The program after a start whose database could not be opened: the states that need the
// database are missing, everything else works.
class Dispatch : public ::testing::Test {
protected:
    // The order matters: the folder is made first, because an ofstream creates no directories and
    // its failure would go unnoticed here, and the unreadable file must be in place before the
    // host starts. The start is still expected to succeed. If it does not, the ASSERT ends SetUp
    // and gtest skips the test body.
    void SetUp() override {
        desktop::log::init({.directory = {}, .console = false});
        std::filesystem::create_directories(home.app_data());
        // The stream is a temporary, so it is flushed and closed at the semicolon, before the
        // start below looks at the file.
        std::ofstream(home.app_data() / "orvane.db") << "not a database, only text that is long enough";
        ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    }

    // Parses the text, sends it as the JSON body and waits up to ten seconds. The text must be
    // valid JSON, since the value is taken right after the check. A missing answer is recorded as
    // a failure and becomes a default Reply, so a loop over many commands goes on to the next one.
    desktop::Reply call(const std::string& command, std::string_view json = "{}") {
        auto value = orvane_lib::records::json::parse_json(json);
        EXPECT_TRUE(value) << json;
        desktop::Payload payload;
        payload.body = *value;
        auto reply = host.invoke(command, std::move(payload), "main", std::chrono::seconds(10));
        EXPECT_TRUE(reply) << command << " did not answer";
        return reply.value_or(desktop::Reply{});
    }

    // For commands that must be refused. An unexpected success is reported with its JSON, and the
    // text is still returned so the caller's comparison runs too.
    std::string error_of(const std::string& command, std::string_view json = "{}") {
        auto reply = call(command, json);
        EXPECT_FALSE(reply.ok) << command << " answered " << reply.json;
        return reply.error_text();
    }

    testsupport::TempHome home;
    desktop::HeadlessHost host;
};

TEST_F(Dispatch, NamesAreMatchedWholeAndExactly) {
    // The 8 and 39 byte names lie one byte outside the table's bounds of 9 and 38. Apart from the
    // empty one, the others have a length within the bounds, so it takes the comparison itself to
    // refuse them: a changed case, a trailing space, dashes for underscores, or a missing last
    // letter of list_library_skills.
    const std::string names[] = {
        "e2e_path",                                 // 8 bytes: below the shortest name
        "set_library_skill_display_style_recordx",  // 39 bytes
        "List_library_skills",
        "list_library_skills ",
        "list-library-skills",
        "LIST_LIBRARY_SKILLS",
        "list_library_skill",
        "",
    };
    // The name is echoed unchanged, so the empty one gives "Command  not found" with two spaces.
    for (const auto& name : names) EXPECT_EQ(error_of(name), "Command " + name + " not found") << name;
}

TEST_F(Dispatch, EveryCommandOfTheTableIsHandled) {
    using orvane_lib::lib::kLongestCommandName;
    using orvane_lib::lib::kShortestCommandName;
    std::set<std::string_view> names;
    // The two start crosswise, each at the opposite bound, so that min and max can only move them
    // towards the real lengths. With an empty table they would stay crossed, and the comparisons
    // after the loop would fail.
    std::size_t shortest = kLongestCommandName;
    std::size_t longest = kShortestCommandName;
    for (const auto& entry : orvane_lib::lib::command_table()) {
        // insert reports false in `second` when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(entry.name).second) << "duplicate " << entry.name;
        EXPECT_NE(entry.handler, nullptr) << entry.name;
        // The lookup rejects names outside these bounds before comparing any.
        EXPECT_GE(entry.name.size(), kShortestCommandName) << entry.name;
        EXPECT_LE(entry.name.size(), kLongestCommandName) << entry.name;
        shortest = std::min(shortest, entry.name.size());
        longest = std::max(longest, entry.name.size());
        // Addresses are compared, not names: the lookup has to return the entry of this very
        // table, so command_table() must give the same object on each call and not a copy.
        EXPECT_EQ(orvane_lib::lib::find_command(entry.name), &entry);
        // This command never answers, so call() would wait its full ten seconds and then record a
        // failure. RestartNeverAnswers covers it.
        if (entry.name == "restart_app") continue;
        // Every command gets an empty object. Many may fail on a missing argument or state, which
        // is fine here; just the not-found text would mean that the name did not reach a handler.
        auto reply = call(std::string(entry.name));
        EXPECT_NE(reply.error_text(), "Command " + std::string(entry.name) + " not found") << entry.name;
    }
    // The bounds are the table's own: a stale bound would let the name filter refuse nothing.
    EXPECT_EQ(shortest, kShortestCommandName);
    EXPECT_EQ(longest, kLongestCommandName);
    // These are names at the two bounds, 9 and 38 bytes long. The names one byte off in the test
    // above are built from them, so a change to either bound means changing those as well.
    EXPECT_TRUE(names.contains("e2e_paths"));
    EXPECT_TRUE(names.contains("set_library_skill_display_style_record"));
}

// The whole message is compared: a fixed prefix with the key and the command, then the reason. A
// wrong key, a changed reason or a different quote mark fails the case.
TEST_F(Dispatch, ArgumentErrorsNameKeyAndCommand) {
    struct Case {
        std::string command;
        std::string json;
        std::string error;
    };
    // The list of accepted variants changes its wording with its length: one stands alone, two are
    // joined by "or", three follow "one of". Variants are case-sensitive, so "Copy" is unknown. In
    // the bytes case 1 passes and 256, one above the largest u8, is the value named. An array body
    // has no keys, so "[]" reads as a missing path and not as a wrong type.
    const Case cases[] = {
        {"remove_deployment", R"({"librarySkillId":"a"})",
         "invalid args `deploymentId` for command `remove_deployment`: command remove_deployment missing required key deploymentId"},
        {"switch_deployment_mode", R"({"librarySkillId":"a","deploymentId":"d"})",
         "invalid args `mode` for command `switch_deployment_mode`: command switch_deployment_mode missing required key mode"},
        {"switch_deployment_mode", R"({"librarySkillId":"a","deploymentId":"d","mode":"Copy"})",
         "invalid args `mode` for command `switch_deployment_mode`: unknown variant `Copy`, expected `copy` or `symlink`"},
        {"switch_deployment_mode", R"({"librarySkillId":"a","deploymentId":"d","mode":1})",
         "invalid args `mode` for command `switch_deployment_mode`: invalid type: integer `1`, expected string or map"},
        {"resolve_library_link_replaced", R"({"librarySkillId":"a","deploymentId":"d","action":"keep"})",
         "invalid args `action` for command `resolve_library_link_replaced`: unknown variant `keep`, expected one of "
         "`keep_target`, `use_library`, `keep_both`"},
        {"configure_scan_watcher", R"({"sources":[{"path":"/p"}]})",
         "invalid args `sources` for command `configure_scan_watcher`: missing field `kind`"},
        {"scan_agents", R"({"sources":[{"path":"/p","kind":"agent"}]})",
         "invalid args `sources` for command `scan_agents`: unknown variant `agent`, expected `project`"},
        {"list_library_skills", R"({"refreshStatus":"yes"})",
         "invalid args `refreshStatus` for command `list_library_skills`: invalid type: string \"yes\", expected a boolean"},
        {"save_exported_file", R"({"path":"/tmp/x","bytes":[1,256]})",
         "invalid args `bytes` for command `save_exported_file`: invalid value: integer `256`, expected u8"},
        {"quick_import_relayout", R"({"height":"tall"})",
         "invalid args `height` for command `quick_import_relayout`: invalid type: string \"tall\", expected f64"},
        {"open_local_path", "[]",
         "invalid args `path` for command `open_local_path`: command open_local_path missing required key path"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.command, c.json), c.error) << c.command << " " << c.json;
}

TEST_F(Dispatch, ABytesPayloadIsRefusedForJsonArguments) {
    // Sent through host.invoke directly, because call() can build JSON bodies only. Raw bytes have
    // no keys, so the first argument looked up by key is refused with a reason of its own,
    // different from the missing-key one.
    desktop::Payload raw;
    raw.body = desktop::RawBody{1, 2, 3};
    auto reply = host.invoke("open_local_path", raw);
    ASSERT_TRUE(reply);
    EXPECT_EQ(
        reply->error_text(),
        "invalid args `path` for command `open_local_path`: command open_local_path expected a value for key path but "
        "the IPC call used a bytes payload");
}

TEST_F(Dispatch, MissingOptionalArgumentAndNullReadAlike) {
    // Both reach the same next failure: the state that is not registered.
    EXPECT_EQ(error_of("scan_agents", "{}"), error_of("scan_agents", R"({"sources":null})"));
    // An absent or null shortcut is the default one: the second call finds it current already.
    for (const char* args : {"{}", R"({"shortcut":null})"}) {
        // Status is read after each pass, so the first pass checks the absent key and the second
        // the null one. Both must leave the same shortcut and no error.
        auto reply = call("set_link_shortcut", args);
        EXPECT_TRUE(reply.ok) << args << ": " << reply.error;
        EXPECT_EQ(call("link_shortcut_status").json, R"({"shortcut":"Alt+L","error":null})") << args;
    }
}

TEST_F(Dispatch, StatesAreLookedUpAfterArgumentsAndNamedByKey) {
    // The argument is valid here, so the state is the next thing to fail. With "yes" for the same
    // key, ArgumentErrorsNameKeyAndCommand gets the argument error from this command although the
    // state is missing there too; the pair is what shows the order.
    EXPECT_EQ(error_of("list_library_skills", R"({"refreshStatus":true})"),
              "state not managed for field `state` on command `list_library_skills`. You must call `.manage()` before "
              "using this command");
    EXPECT_EQ(error_of("e2e_device_key"),
              "state not managed for field `state` on command `e2e_device_key`. You must call `.manage()` before using "
              "this command");
    // This command's state has another key, which shows that the message takes the key from the
    // command and not from a fixed word.
    EXPECT_EQ(error_of("discard_import_staging", R"({"stagingId":"s"})"),
              "state not managed for field `stagingState` on command `discard_import_staging`. You must call "
              "`.manage()` before using this command");
    // The builder registers the scan watcher state, so that command gets past its state and
    // answers even though the failed start-up registered no library root: nothing is watched.
    auto watcher = call("configure_scan_watcher", R"({"sources":[]})");
    EXPECT_TRUE(watcher.ok) << watcher.error_text();
    EXPECT_EQ(watcher.json, "0");
}

TEST_F(Dispatch, TestHooksAnswerNull) {
    for (const char* name : {"e2e_paths", "e2e_macos_window_appearance"}) {
        auto reply = call(name);
        EXPECT_TRUE(reply.ok) << name;
        EXPECT_EQ(reply.json, "null") << name;
    }
    // The failed start left this state out, so the test registers it. The command then gets past
    // the state error seen in the previous test, and its answer must still be null, without the
    // key's value.
    ASSERT_TRUE(host.app().manage(
        std::make_shared<orvane_lib::commands::DeviceKey>(orvane_lib::commands::DeviceKey{"v2:secret"})));
    auto reply = call("e2e_device_key");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "null");
}

TEST_F(Dispatch, RestartNeverAnswers) {
    // Invoked directly, because call() would count the silence as a failure. The test spends the
    // whole two seconds waiting: an empty result means that no reply came in that time, and the
    // host's restart flag is the only sign that the command ran.
    auto reply = host.invoke("restart_app", desktop::Payload{}, "main", std::chrono::milliseconds(2000));
    EXPECT_FALSE(reply);
    EXPECT_TRUE(host.restart_requested());
}

}  // namespace
