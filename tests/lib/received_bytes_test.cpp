// The end-to-end driver's byte hook: under automation it tells what bytes the last call carried,
// as they arrived through the request reader; otherwise the command does not exist.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "backend/lib/builder.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/temp_home.hpp"

namespace {

// SHA-256 of the three bytes "abc", which both calls below carry: once as a raw body, once as the
// numbers 97, 98, 99.
constexpr std::string_view kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Folds a reply into one string, so a single comparison checks both the outcome and the text.
std::string answer(desktop::HeadlessHost& host, std::string_view command, std::string_view type,
                   std::string_view body) {
    auto reply = host.request("/" + std::string(command), type, body);
    if (!reply) return "no answer";
    return (reply->ok ? "ok " : "refused ") + (reply->ok ? reply->json : reply->error_text());
}

TEST(ReceivedBytes, UnderAutomationTheHookTellsTheBytesOfTheLastCallThatCarriedAny) {
    desktop::log::init({.directory = {}, .console = false});
    testsupport::TempHome home;
    desktop::HeadlessHost host;
    // The second argument turns automation on; the test below leaves it out.
    ASSERT_TRUE(host.start(orvane_lib::lib::make_builder({}, true)));

    EXPECT_EQ(answer(host, "e2e_received_bytes", "application/json", "{}"), "ok null");
    // The answer is ignored: the hook records what the call carried, whether or not the command
    // succeeds. A raw body belongs to no key, hence the empty argument name in the record.
    answer(host, "ocr_extract_text", "application/octet-stream", "abc");
    const std::string raw = std::string(R"(ok {"bytes":[{"argument":"","length":3,"sha256":")") +
                            std::string(kAbcDigest) + R"("}],"command":"ocr_extract_text"})";
    EXPECT_EQ(answer(host, "e2e_received_bytes", "application/json", "{}"), raw);

    // A call without bytes leaves the record alone; byte values arrive as the same bytes.
    answer(host, "e2e_paths", "application/json", "{}");
    EXPECT_EQ(answer(host, "e2e_received_bytes", "application/json", "{}"), raw);
    // The new call replaces the old record, command name included. "other" is not listed, as 300
    // does not fit in a byte.
    answer(host, "save_staged_skill_icon", "application/json", R"({"bytes":[97,98,99],"other":[1,300]})");
    EXPECT_EQ(answer(host, "e2e_received_bytes", "application/json", "{}"),
              std::string(R"(ok {"bytes":[{"argument":"bytes","length":3,"sha256":")") + std::string(kAbcDigest) +
                  R"("}],"command":"save_staged_skill_icon"})");
}

TEST(ReceivedBytes, WithoutAutomationTheHookIsNoCommand) {
    desktop::log::init({.directory = {}, .console = false});
    testsupport::TempHome home;
    desktop::HeadlessHost host;
    ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    // The refusal is the same text that an unknown name gets.
    EXPECT_EQ(answer(host, "e2e_received_bytes", "application/json", "{}"),
              "refused Command e2e_received_bytes not found");
}

}  // namespace
