// Reading a page's command request: the command name from the path and the payload from the body.
#include <gtest/gtest.h>

#include "desktop/headless_host.hpp"
#include "desktop/request.hpp"

namespace {

using desktop::Json;
using desktop::RawBody;

TEST(CommandRequest, TheCommandIsThePathPercentDecoded) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"/list_library_skills", "list_library_skills"},
        {"/plugin%3Aevent%7Clisten", "plugin:event|listen"},
        {"/plugin:window|show", "plugin:window|show"},
        {"/%e6%8a%80%E8%83%BD", "\xE6\x8A\x80\xE8\x83\xBD"},
        {"/e2e_path%FF", "e2e_path\xFF"},  // decoded bytes need not be UTF-8
        {"/a%00b", std::string("a\0b", 3)},
        {"/100%", "100%"},  // not an escape: kept as written
        {"/%4", "%4"},
        {"/%zz%4g", "%zz%4g"},
        {"/%2541", "%41"},  // decoded once, never twice
        {"no_slash", "no_slash"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [path, command] : cases) EXPECT_EQ(desktop::command_from_path(path), command) << path;
}

TEST(CommandRequest, TheBodyIsJsonArgumentsOnlyForTheJsonContentType) {
    auto json = desktop::read_command_request("/save", "application/json", R"({"path":"a","bytes":[1,2]})");
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(json->command, "save");
    ASSERT_FALSE(json->payload.is_raw());
    EXPECT_EQ(json->payload.json(), Json::parse(R"({"path":"a","bytes":[1,2]})"));

    auto empty = desktop::read_command_request("/save", "application/json", "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->payload.json(), Json::object());

    // Anything else (no type, another type, JSON with parameters) arrives as the bytes themselves.
    const std::string bytes("{\x00\xFF}", 4);
    for (std::string_view type : {"", "application/octet-stream", "text/plain", "application/json; charset=utf-8"}) {
        auto raw = desktop::read_command_request("/save", type, bytes);
        ASSERT_TRUE(raw) << type;
        ASSERT_TRUE(raw->payload.is_raw()) << type;
        EXPECT_EQ(raw->payload.raw(), RawBody(bytes.begin(), bytes.end())) << type;
    }

    for (std::string_view broken : {"{", "{\"a\":}", "nope", "{} {}"}) {
        auto refused = desktop::read_command_request("/save", "application/json", broken);
        ASSERT_FALSE(refused) << broken;
        EXPECT_EQ(refused.error(), "invalid JSON arguments");
    }
}

TEST(CommandRequest, TheHeadlessHostTakesRequestsAsThePagesSendThem) {
    desktop::HeadlessHost host;
    desktop::Builder builder;
    builder.invoke_handler([](desktop::App&, desktop::Invocation&& call) {
        if (call.command != "echo") return false;
        if (call.payload.is_raw()) call.reply.resolve(Json(call.payload.raw().size()).dump());
        else call.reply.resolve(call.payload.json().dump());
        return true;
    });
    ASSERT_TRUE(host.start(std::move(builder)));
    const auto answer = [&](std::string_view path, std::string_view type, std::string_view body) {
        auto reply = host.request(path, type, body);
        if (!reply) return std::string("no answer");
        return (reply->ok ? "ok " : "refused ") + (reply->ok ? reply->json : reply->error_text());
    };
    EXPECT_EQ(answer("/echo", "application/json", R"({"a":[1]})"), R"(ok {"a":[1]})");
    EXPECT_EQ(answer("/%65cho", "application/json", ""), "ok {}");
    EXPECT_EQ(answer("/echo", "", std::string("\x89PNG\0\0", 6)), "ok 6");
    EXPECT_EQ(answer("/echo", "application/json", "{"), "refused invalid JSON arguments");
    EXPECT_EQ(answer("/ech%6F_not", "application/json", "{}"), "refused Command echo_not not found");
}

}  // namespace
