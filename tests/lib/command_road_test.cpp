// The application's road of a command on the headless host, as the composition root assembles it:
// the access list for plugin calls, names that are not text, the command boundary on the pools
// of the table, and request bodies nested too deep.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "backend/context/access_control.hpp"
#include "backend/lib/builder.hpp"
#include "backend/lib/dispatch.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using orvane_lib::lib::CommandCall;
using orvane_lib::lib::CommandEntry;
using orvane_lib::lib::CommandResult;

// Sends commands by name, body and window to a headless host started from the application's own
// builder, and compares the texts that come back. The fixture installs a handler that runs the
// throwing test entries through run_command and hands all other commands to handle_app_invoke.
// Logging goes to a folder in the temporary home, where one test reads it back.
CommandResult throws_logic_error(CommandCall& call) { throw std::logic_error("unexpected state in " + call.name()); }

// Throws only once the argument has been read, so one entry shows both outcomes: a depth of 3
// throws, while "x" returns an ordinary argument error.
CommandResult reads_then_throws(CommandCall& call) {
    auto depth = call.arg<int>("depth");
    if (!depth) return std::unexpected(depth.error());
    throw std::out_of_range("depth " + std::to_string(*depth));
}

// Test-only entries, run exactly as the table's own commands are.
constexpr CommandEntry kThrowing[] = {
    {"e2e_throws_on_main", desktop::Pool::Main, throws_logic_error},
    {"e2e_throws_on_worker", desktop::Pool::Worker, throws_logic_error},
    {"e2e_throws_on_blocking", desktop::Pool::Blocking, reads_then_throws},
};

class CommandRoad : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::log::init({.directory = home.root() / "logs", .console = false});
        auto builder = orvane_lib::lib::make_builder();
        // The invocation is moved into run_command, so the handler must return at once and not
        // compare its name with further entries.
        builder.invoke_handler([](desktop::App& app, desktop::Invocation&& inv) {
            for (const auto& entry : kThrowing) {
                if (inv.command == entry.name) {
                    orvane_lib::lib::run_command(app, entry, std::move(inv));
                    return true;
                }
            }
            return orvane_lib::lib::handle_app_invoke(app, std::move(inv));
        });
        ASSERT_TRUE(host.start(std::move(builder)));
    }
    // Turns the log away from the temporary home before the fixture's members are destroyed.
    void TearDown() override { desktop::log::init({.directory = {}, .console = false}); }

    desktop::Reply call(const std::string& command, std::string_view body = "{}", const std::string& window = "main") {
        auto reply = host.request("/" + command, "application/json", body, window, std::chrono::seconds(20));
        EXPECT_TRUE(reply) << command << " was left without an answer";
        return reply.value_or(desktop::Reply{});
    }
    // A log file that cannot be opened gives an empty text, so the searches in it fail.
    std::string log_text() const {
        std::ifstream in(home.root() / "logs" / "Quillmere.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testsupport::TempHome home;
    // Declared after home and therefore destroyed before it, so the host never outlives its home
    // folder object.
    desktop::HeadlessHost host;
};

TEST_F(CommandRoad, PluginCallsOutsideTheAccessListAreRefusedWithTheListsOwnText) {
    struct Case {
        std::string command, window, error;
    };
    const Case cases[] = {
        {"plugin:window|minimize", "settings", "Command plugin:window|minimize not allowed by ACL"},
        {"plugin:shell|open", "quick-import-2", "Command plugin:shell|open not allowed by ACL"},
        {"plugin:nothing|here", "main", "Command plugin:nothing|here not found"},
        {"plugin:window", "main", "Command plugin:window not found"},
        // Allowed, but this host has no window plugin to answer it.
        {"plugin:window|minimize", "main", "Command plugin:window|minimize not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.command, "{}", c.window).error_text(), c.error) << c.command << " from " << c.window;
        // The list is asked directly too: where it refuses, its text must be the one the page
        // received. A call that the list allows can still fail for want of a plugin, so nothing is
        // compared then.
        auto listed = orvane_lib::context::authorize_plugin_command(c.command, c.window, true);
        if (!listed) {
            EXPECT_EQ(listed.error(), c.error);
        }
    }
}

TEST_F(CommandRoad, NamesThatAreNotTextAreNotFound) {
    // U+FFFD in UTF-8, expected in place of each broken piece: 0xff never occurs in UTF-8, 0xc3
    // opens a sequence that does not go on, and 0x80 continues one that was never opened. The name
    // "e2e_paths" with a stray byte must not match the real command.
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(call("e2e_path\xff").error_text(), "Command e2e_path" + fffd + " not found");
    EXPECT_EQ(call("e2e_paths\xff").error_text(), "Command e2e_paths" + fffd + " not found");
    EXPECT_EQ(call("\xc3").error_text(), "Command " + fffd + " not found");
    EXPECT_EQ(call("plugin:window|minimize\x80").error_text(), "Command plugin:window|minimize" + fffd + " not found");
    EXPECT_TRUE(call("e2e_paths").ok) << "the host keeps answering";
}

TEST_F(CommandRoad, AHandlerThatThrowsAnswersWithARejectionNamingTheCommand) {
    EXPECT_EQ(call("e2e_throws_on_main").error_text(),
              "command e2e_throws_on_main failed: unexpected state in e2e_throws_on_main");
    EXPECT_EQ(call("e2e_throws_on_worker").error_text(),
              "command e2e_throws_on_worker failed: unexpected state in e2e_throws_on_worker");
    EXPECT_EQ(call("e2e_throws_on_blocking", R"({"depth":3})").error_text(),
              "command e2e_throws_on_blocking failed: depth 3");
    // Argument errors stay ordinary answers.
    EXPECT_EQ(call("e2e_throws_on_blocking", R"({"depth":"x"})").error_text(),
              "invalid args `depth` for command `e2e_throws_on_blocking`: invalid type: string \"x\", expected i32");
    auto log = log_text();
    for (const char* name : {"e2e_throws_on_main", "e2e_throws_on_worker", "e2e_throws_on_blocking"})
        EXPECT_NE(log.find(std::string("command ") + name + " failed: "), std::string::npos) << name << "\n" << log;
    // Every pool still takes work after a failure.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(call("e2e_throws_on_worker").ok);
    EXPECT_TRUE(call("e2e_paths").ok);
}

TEST_F(CommandRoad, ArgumentsAreReadTo128LevelsAndRefusedPastThem) {
    auto event = [](std::size_t levels) {
        // Builds nested empty arrays inside one object, so event(2) is {"event":[[]]} and the
        // whole text is one level deeper than the number given. That makes event(128) 129 levels,
        // the first depth to be refused.
        return R"({"event":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    // 127 arrays inside the object: 128 levels, read and handed to the command.
    auto read = call("record_http_event", event(127));
    EXPECT_TRUE(read.ok) << read.error_text();
    EXPECT_EQ(read.json, "null");
    EXPECT_EQ(call("record_http_event", event(128)).error_text(), "invalid JSON arguments");
    // Deep enough that building and copying such a value overflows the stack.
    for (std::size_t levels : {100'000uz, 1'000'000uz})
        EXPECT_EQ(call("record_client_event", event(levels)).error_text(), "invalid JSON arguments") << levels;
}

}  // namespace
