// Reading the command runner's script lines: commands with and without arguments, pauses within
// their bounds, and what is passed over.
#include "backend/lib/invoke_script.hpp"

#include <gtest/gtest.h>

namespace {

namespace lib = orvane_lib::lib;
using namespace std::chrono_literals;

TEST(InvokeScript, LinesReadAsCommandsPausesOrNothing) {
    // Joins name and arguments with "|" so that one comparison checks both. Any other kind of
    // step, or an error, gives "-".
    const auto command = [](std::string_view line) {
        auto step = lib::parse_script_line(line);
        EXPECT_TRUE(step && std::holds_alternative<lib::ScriptCommand>(*step)) << line;
        const auto* c = step ? std::get_if<lib::ScriptCommand>(&*step) : nullptr;
        return c ? c->command + "|" + c->json : std::string("-");
    };
    EXPECT_EQ(command("scan_agents"), "scan_agents|{}");
    // Blanks around the line go, including the carriage return, but the JSON text keeps its inner
    // spaces: it is passed on as written.
    EXPECT_EQ(command("\tscan_agents  {\"sources\": [ ]} \r"), "scan_agents|{\"sources\": [ ]}");
    EXPECT_EQ(command("x\t{ }"), "x|{ }");

    // Empty for whatever is not a pause, so an error cannot pass for a duration.
    const auto pause = [](std::string_view line) {
        auto step = lib::parse_script_line(line);
        const auto* s = step ? std::get_if<lib::ScriptSleep>(&*step) : nullptr;
        return s ? std::optional(s->duration) : std::nullopt;
    };
    EXPECT_EQ(pause("sleep 3"), 3s);
    EXPECT_EQ(pause("sleep 0.25\r"), 250ms);
    EXPECT_EQ(pause("sleep 3600"), 1h);
    // The message repeats what follows "sleep" and one space: "sleep -1" is cut at 6 and gives
    // "-1", while the bare "sleep" is cut at 5, its end, and gives nothing.
    for (std::string_view bad :
         {"sleep", "sleep -1", "sleep 3600.5", "sleep 1e3", "sleep nan", "sleep 1 2", "sleep 0x1"})
        EXPECT_EQ(lib::parse_script_line(bad).error(),
                  "sleep needs a number of seconds from 0 to 3600: " + std::string(bad.substr(5 + (bad.size() > 5))))
            << bad;

    for (std::string_view blank : {"", "   ", "\r", "# sleep 1", "  # comment"}) {
        auto step = lib::parse_script_line(blank);
        EXPECT_TRUE(step && std::holds_alternative<lib::ScriptBlank>(*step)) << blank;
    }
    // Line breaks in the text come out as backslash escapes, so one answer stays on one line.
    EXPECT_EQ(lib::script_output_line("error", "c", "one\ntwo\r"), "error c one\\ntwo\\r");
}

}  // namespace
