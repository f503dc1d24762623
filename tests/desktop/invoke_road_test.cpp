// The road of a call through the framework on the headless host: names that are not text, the
// access hook for plugin calls, the command boundary on every pool, and request bodies.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "desktop/table_plugin.hpp"
#include "desktop/utf8.hpp"
#include "tests/support/temp_home.hpp"

namespace {

// Sends calls and request bodies through HeadlessHost and compares the answers, error texts and
// log lines. The Road fixture prepares a temporary log directory and a builder that already holds
// ProbePlugin; a test adds its hooks or handlers to the builder and then moves it into start.
// After that, call() sends a command and log_text() reads what was logged. UTF-8 repair and
// payload_from_body are tested directly, because the names and arguments of a call depend on them.
// The constant holds the UTF-8 bytes of U+FFFD, the replacement character.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, EachIllFormedSequenceBecomesOneReplacement) {
    struct Case {
        std::string in, out;
    };
    // The number of replacements depends on how far the bytes could still have become a character.
    // e4 b8 is a good beginning, so both bytes give one replacement, and the next e4 starts
    // afresh. After ed a second byte a0 is not allowed, so ed, a0 and 80 are replaced one by one.
    const Case cases[] = {
        {"e2e_paths", "e2e_paths"},
        {"中文 😀", "中文 😀"},
        {kFffd, kFffd},
        {"e2e_path\xff", "e2e_path" + kFffd},
        {"\xe4\xb8", kFffd},                                  // a three-byte sequence cut short
        {"\xf0\x9f\x98!", kFffd + "!"},                       // a four-byte one cut short
        {"\xc0\xaf", kFffd + kFffd},                          // overlong: never a possible start
        {"\xed\xa0\x80", kFffd + kFffd + kFffd},              // a surrogate
        {"\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
        {"a\x80\x80z", "a" + kFffd + kFffd + "z"},
        {"\xe4\xb8\xe4\xb8\xad", kFffd + "中"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktop::to_valid_utf8(c.in), c.out) << c.in;
        // Text counts as valid exactly when the repair leaves it unchanged; a U+FFFD already
        // present in the input is valid text.
        EXPECT_EQ(desktop::is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

// Records what reached it; "ping" answers, "boom" throws, "late" answers and then throws.
class ProbePlugin final : public desktop::Plugin {
public:
    std::string name() const override { return "probe"; }
    bool handle(desktop::App&, const std::string& command, desktop::Invocation& inv) override {
        // Recorded before any branch, so commands that throw or are unknown here also show up, and
        // an empty list proves the plugin was never reached.
        seen.push_back(command);
        if (command == "boom") throw std::runtime_error("inside \xff the plugin");
        if (command == "late") {
            // The answer goes out first, so the rejection that the exception would cause finds the
            // call already answered.
            inv.reply.resolve("1");
            throw std::runtime_error("after the answer");
        }
        if (command != "ping") return false;
        inv.reply.resolve("\"pong\"");
        return true;
    }
    std::vector<std::string> seen;
};

// Holds what a call needs from start to end. The plugin is kept here as a shared pointer as well
// as in the builder, so a test can still look at what it saw after the builder has been moved into
// the host.
class Road : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::log::init({.directory = home.root() / "logs", .console = false});
        builder.plugin(plugin);
    }
    // Points logging away from the temporary directory while that still exists: members are
    // destroyed after TearDown.
    void TearDown() override { desktop::log::init({.directory = {}, .console = false}); }

    // A call without an answer within ten seconds is recorded as a failure and yields a default
    // Reply, so the test can go on to its other checks.
    desktop::Reply call(const std::string& command, const std::string& window = "main") {
        auto reply = host.invoke(command, {}, window, std::chrono::seconds(10));
        EXPECT_TRUE(reply) << command << " was left without an answer";
        return reply.value_or(desktop::Reply{});
    }
    // Reads the file anew on each call. The tests search it right after an answer arrives, so the
    // log line has to be in the file before the reply goes out.
    std::string log_text() const {
        std::ifstream in(home.root() / "logs" / "Quillmere.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The first member is destroyed last, so the directory outlasts the host and the plugin.
    testsupport::TempHome home;
    std::shared_ptr<ProbePlugin> plugin = std::make_shared<ProbePlugin>();
    desktop::Builder builder;
    desktop::HeadlessHost host;
};

TEST_F(Road, NamesThatAreNotTextAreAnsweredAsUnknownWithALossyName) {
    std::vector<std::string> checked;
    builder.plugin_access([&](std::string_view command, std::string_view) -> std::expected<void, std::string> {
        checked.emplace_back(command);
        return {};
    });
    ASSERT_TRUE(host.start(std::move(builder)));
    EXPECT_EQ(call("e2e_path\xff").error_text(), "Command e2e_path" + kFffd + " not found");
    EXPECT_EQ(call("\xe4\xb8").error_text(), "Command " + kFffd + " not found");
    EXPECT_EQ(call("plugin:probe|\xff\xfe").error_text(), "Command plugin:probe|" + kFffd + kFffd + " not found");
    // One entry for three calls: the hook is asked about the plugin call alone, and it gets the
    // repaired name. Neither ff nor fe can start a character, hence two replacements.
    EXPECT_EQ(checked, std::vector<std::string>{"plugin:probe|" + kFffd + kFffd});
    EXPECT_EQ(plugin->seen, std::vector<std::string>{kFffd + kFffd});
}

TEST_F(Road, TheAccessHookDecidesBeforeAnyPluginSeesTheCall) {
    builder.plugin_access([](std::string_view command, std::string_view window) -> std::expected<void, std::string> {
        // The hook's error text reaches the caller unchanged.
        if (window != "main") return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
        return {};
    });
    ASSERT_TRUE(host.start(std::move(builder)));
    EXPECT_EQ(call("plugin:probe|ping", "other").error_text(), "Command plugin:probe|ping not allowed by ACL");
    EXPECT_TRUE(plugin->seen.empty());
    auto allowed = call("plugin:probe|ping");
    EXPECT_TRUE(allowed.ok);
    EXPECT_EQ(allowed.json, "\"pong\"");
    // The hook sees application commands never.
    EXPECT_EQ(call("ping", "other").error_text(), "Command ping not found");
}

TEST_F(Road, AThrowingPluginAnswersWithARejectionAndALogLine) {
    ASSERT_TRUE(host.start(std::move(builder)));
    auto reply = call("plugin:probe|boom");
    EXPECT_FALSE(reply.ok);
    // The text is passed on as bytes: a rejection that is not UTF-8 cannot fail on its way out.
    EXPECT_EQ(reply.error_text(), "command plugin:probe|boom failed: inside \xff the plugin");
    // The search text ends before the byte ff, so the check does not depend on how the log writes
    // that byte.
    EXPECT_NE(log_text().find("command plugin:probe|boom failed: inside"), std::string::npos) << log_text();
    auto late = call("plugin:probe|late");
    EXPECT_TRUE(late.ok) << "an answer given before the exception stands";
    EXPECT_EQ(late.json, "1");
}

TEST_F(Road, AHandlerThatThrowsOnAnyPoolAnswersItsCall) {
    builder.invoke_handler([](desktop::App& app, desktop::Invocation&& inv) {
        // The end of the command name picks the pool; a name ending in neither "main" nor
        // "blocking" goes to a worker.
        desktop::Pool pool = inv.command.ends_with("main")       ? desktop::Pool::Main
                             : inv.command.ends_with("blocking") ? desktop::Pool::Blocking
                                                                 : desktop::Pool::Worker;
        bool foreign = inv.command.starts_with("foreign");
        // The function may run after this handler has returned, so it captures the flag by value.
        // run_command gets the name and the reply handle because it has to turn an exception into
        // a rejection that names the command.
        app.run_command(pool, inv.command, inv.reply, [foreign] {
            if (foreign) throw 42;
            throw std::logic_error("broken invariant");
        });
        return true;
    });
    ASSERT_TRUE(host.start(std::move(builder)));
    for (std::string name : {"throw_main", "throw_worker", "throw_blocking"}) {
        auto reply = call(name);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.error_text(), "command " + name + " failed: broken invariant");
        EXPECT_NE(log_text().find("command " + name + " failed: broken invariant"), std::string::npos) << name;
    }
    // The thrown int has no what() text to pass on, so a fixed phrase takes its place.
    EXPECT_EQ(call("foreign_worker").error_text(), "command foreign_worker failed: an exception of unknown type");
}

TEST_F(Road, ATablePluginAnswersItsCommandsAndCallsTheRestUnsupported) {
    struct Greeting {
        std::string text;
    };
    // The entries capture nothing; their state comes in as the first argument, here the Greeting
    // made from {"hi"}.
    static constexpr desktop::PluginCommand<Greeting> kCommands[] = {
        {"greet",
         [](Greeting& g, desktop::App&, desktop::Invocation& inv) { inv.reply.resolve("\"" + g.text + "\""); }},
    };
    builder.plugin(desktop::make_table_plugin<Greeting>("hello", {"hi"}, kCommands));
    ASSERT_TRUE(host.start(std::move(builder)));
    EXPECT_EQ(call("plugin:hello|greet").json, "\"hi\"");
    // The table plugin rejects a name it does not list by itself, so the text differs from the
    // framework's "Command ... not found".
    EXPECT_EQ(call("plugin:hello|wave").error_text(), "plugin:hello|wave is not supported on this platform");
}

// Wraps inner in the given number of arrays: nested(2, "1") is [[1]].
std::string nested(std::size_t levels, std::string_view inner = "") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

std::string repeated(std::string_view part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

TEST(RequestBody, NestingIsReadTo128LevelsAndRefusedPastThem) {
    struct Case {
        std::string body;
        std::string error;  // empty: read
    };
    // Objects and arrays count alike, and the error names the column of the bracket that opens
    // level 129. In {"a": followed by 128 brackets the object is level 1, so the last bracket is
    // one too many, at column 5 + 128 = 133. With {"a": repeated, the 129th brace stands at 128 *
    // 5 + 1 = 641. Two leading spaces move column 129 to 131.
    const Case cases[] = {
        {nested(128), ""},
        {nested(129), "recursion limit exceeded at line 1 column 129"},
        {"{\"a\":" + nested(127) + "}", ""},
        {"{\"a\":" + nested(128) + "}", "recursion limit exceeded at line 1 column 133"},
        {"\n  " + nested(200), "recursion limit exceeded at line 2 column 131"},
        // Brackets inside strings are text, escaped quotes included.
        {nested(100, "\"\\\"" + std::string(300, '[') + "\""), ""},
        {nested(100'000), "recursion limit exceeded at line 1 column 129"},
        {repeated(R"({"a":)", 100'000), "recursion limit exceeded at line 1 column 641"},
    };
    for (const auto& c : cases) {
        auto payload = desktop::payload_from_body(c.body, true);
        if (c.error.empty()) {
            // The streamed error() is evaluated only when the expectation fails, that is, when
            // there is an error to read. The body is cut to 40 characters because some cases are
            // very long.
            EXPECT_TRUE(payload) << c.body.substr(0, 40) << ": " << payload.error();
        } else {
            ASSERT_FALSE(payload) << c.body.substr(0, 40);
            EXPECT_EQ(payload.error(), c.error);
        }
    }
}

TEST(RequestBody, ReadsArgumentsBytesAndRefusesBrokenText) {
    // The flag says whether the body is JSON. An empty JSON body is read as an empty object
    // instead of a parse error, so a command without arguments needs no body.
    auto empty = desktop::payload_from_body("", true);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->json(), desktop::Json::object());

    // Of two equal keys the last one wins, so "a" becomes 2 and its earlier object is dropped; the
    // dump lists the keys in sorted order.
    auto args = desktop::payload_from_body(R"({"b":[1,-2,3.5,"x",null,true],"a":{"b":"c"},"a":2})", true);
    ASSERT_TRUE(args);
    EXPECT_EQ(args->json().dump(), R"({"a":2,"b":[1,-2,3.5,"x",null,true]})");

    // The length is given because the zero byte would end the literal early. Without the JSON flag
    // the bytes are kept as they are, the opening brace included.
    auto raw = desktop::payload_from_body(std::string_view("\x89PNG\0{", 6), false);
    ASSERT_TRUE(raw && raw->is_raw());
    EXPECT_EQ(raw->raw(), (desktop::RawBody{0x89, 'P', 'N', 'G', 0, '{'}));

    // Covers a bad key, a trailing comma, a second value after the first, a byte that is not UTF-8
    // and an array left open. Just the start of the message is compared, since the column and the
    // reason differ.
    for (std::string broken : {"{x", "[1,]", "{} {}", "\"a\xff\"", "[1"}) {
        auto refused = desktop::payload_from_body(broken, true);
        ASSERT_FALSE(refused) << broken;
        EXPECT_TRUE(refused.error().starts_with("parse error at line 1, column ")) << refused.error();
    }
}

TEST(RequestBody, TheHeadlessHostRefusesABodyItCannotReadWithoutCallingAnything) {
    desktop::HeadlessHost host;
    int calls = 0;
    desktop::Builder builder;
    builder.invoke_handler([&](desktop::App&, desktop::Invocation&& inv) {
        ++calls;
        desktop::Json args = inv.payload.json();
        // An array of byte values may be held as binary, as the inner [1] can be here. Expanding
        // it first makes the dump show plain arrays again; it works in place, hence the copy
        // above.
        desktop::expand_byte_arrays(args);
        inv.reply.resolve(args.dump());
        return true;
    });
    ASSERT_TRUE(host.start(std::move(builder)));
    auto deep = host.request("/record", "application/json", nested(100'000));
    ASSERT_TRUE(deep);
    EXPECT_FALSE(deep->ok);
    // The caller gets a general text instead of the parser's message about the nesting, and the
    // handler has not run.
    EXPECT_EQ(deep->error_text(), "invalid JSON arguments");
    EXPECT_EQ(calls, 0);
    auto read = host.request("/record", "application/json", R"({"event":[[1]]})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->json, R"({"event":[[1]]})");
}

}  // namespace
