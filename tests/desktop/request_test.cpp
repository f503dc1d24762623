// Reading a page's command request: the command name from the path and the payload from the body.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "desktop/headless_host.hpp"
#include "desktop/request.hpp"

namespace {

using desktop::Json;
using desktop::RawBody;

TEST(CommandRequest, TheCommandIsThePathPercentDecoded) {
    // One leading slash is dropped if there is one. An escape needs two hex digits of either case,
    // so "%4" at the end and "%4g" stay as they are. In "%2541" the "%25" becomes "%", and the
    // "41" after it is not looked at again as part of an escape. The command with a NUL is given
    // its length, 3, so that the bytes after the NUL are compared too.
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
    ASSERT_TRUE(json) << json.error().text;
    EXPECT_EQ(json->command, "save");
    ASSERT_FALSE(json->payload.is_raw());
    // The list of byte values arrives as one binary value, not as an array of numbers, so the
    // expected value has to be built with Json::binary.
    EXPECT_EQ(json->payload.json(), (Json{{"path", "a"}, {"bytes", Json::binary({1, 2})}}));

    // An empty body counts as a call without arguments and gives an empty object, though empty
    // text is not valid JSON.
    auto empty = desktop::read_command_request("/save", "application/json", "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->payload.json(), Json::object());

    // Anything else (no type, another type, JSON with parameters) arrives as the bytes themselves.
    const std::string bytes("{\x00\xFF}", 4);
    // The four bytes start and end like an object but are not valid JSON, so a reader that tried
    // to parse them would fail instead of returning them unchanged.
    for (std::string_view type : {"", "application/octet-stream", "text/plain", "application/json; charset=utf-8"}) {
        auto raw = desktop::read_command_request("/save", type, bytes);
        ASSERT_TRUE(raw) << type;
        ASSERT_TRUE(raw->payload.is_raw()) << type;
        EXPECT_EQ(raw->payload.raw(), RawBody(bytes.begin(), bytes.end())) << type;
    }

    // Whatever is wrong with the JSON, the page gets the same status and the same fixed text,
    // without the parser's own message.
    for (std::string_view broken : {"{", "{\"a\":}", "nope", "{} {}"}) {
        auto refused = desktop::read_command_request("/save", "application/json", broken);
        ASSERT_FALSE(refused) << broken;
        EXPECT_EQ(refused.error().status, 400);
        EXPECT_EQ(refused.error().text, "invalid JSON arguments");
    }
}

TEST(CommandRequest, TheHeadlessHostTakesRequestsAsThePagesSendThem) {
    desktop::HeadlessHost host;
    desktop::Builder builder;
    builder.invoke_handler([](desktop::App&, desktop::Invocation&& call) {
        // Returning false leaves the call unanswered by this handler; the last check below sees it
        // end as "Command echo_not not found".
        if (call.command != "echo") return false;
        if (call.payload.is_raw()) call.reply.resolve(Json(call.payload.raw().size()).dump());
        else {
            Json args = call.payload.json();
            // Lists of bytes are held as binary values, which JSON text cannot express, so they
            // are turned back into arrays of numbers before the dump. That is why {"a":[1]} comes
            // back as it was sent.
            desktop::expand_byte_arrays(args);
            call.reply.resolve(args.dump());
        }
        return true;
    });
    ASSERT_TRUE(host.start(std::move(builder)));
    // Folds the three outcomes into one string, so each check below covers both the outcome and
    // its text: no reply, "ok " with the JSON, or "refused " with the error.
    const auto answer = [&](std::string_view path, std::string_view type, std::string_view body) {
        auto reply = host.request(path, type, body);
        if (!reply) return std::string("no answer");
        return (reply->ok ? "ok " : "refused ") + (reply->ok ? reply->json : reply->error_text());
    };
    EXPECT_EQ(answer("/echo", "application/json", R"({"a":[1]})"), R"(ok {"a":[1]})");
    // "%65" is "e", so the escaped path reaches the same handler, and the empty body arrives as an
    // empty object.
    EXPECT_EQ(answer("/%65cho", "application/json", ""), "ok {}");
    EXPECT_EQ(answer("/echo", "", std::string("\x89PNG\0\0", 6)), "ok 6");
    EXPECT_EQ(answer("/echo", "application/json", "{"), "refused invalid JSON arguments");
    EXPECT_EQ(answer("/ech%6F_not", "application/json", "{}"), "refused Command echo_not not found");
}

// A source that hands the body over a few bytes at a time, as a stream does, so that every
// reading step meets piece boundaries.
desktop::BodySource in_pieces(std::string body, std::size_t piece) {
    // The source owns the body and its position, so it can be read through once. A body of 7 bytes
    // in pieces of 3 gives 3, 3, 1 and then 0 at the end.
    return [body = std::move(body), piece,
            at = std::size_t{0}](std::span<char> buffer) mutable -> std::expected<std::size_t, std::string> {
        // The buffer's size is part of the minimum, so a piece larger than the buffer cannot write
        // past it. As at never passes the body's length, the subtraction cannot wrap.
        const auto n = std::min({piece, buffer.size(), body.size() - at});
        std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
        at += n;
        return n;
    };
}

TEST(CommandRequest, ArraysOfByteValuesAreReadAsBytes) {
    struct Case {
        std::string body;
        Json expected;
    };
    // Each array is judged by itself: in "[1,[2]]" the inner list becomes bytes while the outer
    // one stays an array. An empty list stays an array as well, and "-0" is kept as the signed
    // integer 0, not as a byte.
    const Case cases[] = {
        {R"({"bytes":[0,1,255]})", {{"bytes", Json::binary({0, 1, 255})}}},
        {R"({"files":[{"path":"a","content":[35,10]},{"path":"b","content":[]}]})",
         {{"files",
           {{{"path", "a"}, {"content", Json::binary({35, 10})}}, {{"path", "b"}, {"content", Json::array()}}}}}},
        // Anything else in the array keeps it an array of the values as they were written.
        {"[1,256]", Json::array({1, 256})},
        {"[1,-1]", Json::array({1, -1})},
        {"[1,2.0]", Json::array({1, 2.0})},
        {"[-0]", Json::array({Json(std::int64_t{0})})},
        {R"([1,"1"])", Json::array({1, "1"})},
        {"[1,[2]]", Json::array({1, Json::binary({2})})},
        {"[[1],2]", Json::array({Json::binary({1}), 2})},
        {R"([1,{"a":2}])", Json::array({1, {{"a", 2}}})},
        {"[1,null,true]", Json::array({1, nullptr, true})},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
            auto read = desktop::read_command_request("/c", "application/json", in_pieces(c.body, piece));
            ASSERT_TRUE(read) << c.body << ": " << read.error().text;
            EXPECT_EQ(read->payload.json(), c.expected) << c.body << " in pieces of " << piece;
        }
        // Expanding the bytes again must give exactly what an ordinary parse of the same text
        // gives, so the binary form loses nothing.
        Json plain = desktop::payload_from_body(c.body, true)->json();
        desktop::expand_byte_arrays(plain);
        EXPECT_EQ(plain, Json::parse(c.body)) << c.body;
    }
}

TEST(CommandRequest, ABodyLongerThanTheLimitIsRefusedWith413) {
    const std::string args = R"({"bytes":[1,2,3]})";  // 17 bytes
    for (bool json : {true, false}) {
        const std::string type = json ? "application/json" : "application/octet-stream";
        for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{65536}}) {
            auto exact = desktop::read_command_request("/c", type, in_pieces(args, piece), args.size());
            EXPECT_TRUE(exact) << type << " " << piece;
            // The added space makes 18 bytes of still valid JSON, so only the length can be the
            // reason for the refusal.
            auto over = desktop::read_command_request("/c", type, in_pieces(args + " ", piece), args.size());
            ASSERT_FALSE(over) << type << " " << piece;
            EXPECT_EQ(over.error().status, 413);
            EXPECT_EQ(over.error().text, "request body too large: more than 17 bytes");
        }
    }
    // Cut short by the limit, a JSON body is too long, not broken.
    auto cut = desktop::read_command_request("/c", "application/json", in_pieces(R"({"a":"long text"})", 4), 8);
    // The first 8 bytes end inside the string, at {"a":"lo, which would be a syntax error if it
    // were parsed as the whole body. The length has to win, giving 413 and not 400.
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().status, 413);
    // The pages' limit leaves room for the largest legal argument: 100 MiB sent as byte values.
    EXPECT_GE(desktop::kMaxBodyBytes, std::string_view("255,").size() * 104'857'600 + 1024 * 1024);
}

TEST(CommandRequest, ABodyThatCannotBeReadIsRefused) {
    // Delivers one byte and then fails, so the error comes in the middle of a body and not at its
    // start.
    auto failing = [calls = 0](std::span<char> buffer) mutable -> std::expected<std::size_t, std::string> {
        if (calls++ == 0) {
            buffer[0] = '{';
            return 1;
        }
        return std::unexpected("request body could not be read: connection closed");
    };
    auto json = desktop::payload_from_source(failing, true);
    ASSERT_FALSE(json);
    EXPECT_FALSE(json.error().too_large);
    EXPECT_EQ(json.error().text, "request body could not be read: connection closed");
    // The lambda is copied for each read, so its counter starts at 0 again here. A failed read
    // gives 400 for raw bytes too, because only a body over the limit gives 413.
    auto request = desktop::read_command_request("/c", "", failing);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().status, 400);
}

}  // namespace
