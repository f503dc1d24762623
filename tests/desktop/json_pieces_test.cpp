// The direct reader of JSON bodies held in memory: it reads what the general body reader reads,
// value for value and kind for kind, and leaves every body that reader refuses to it.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "backend/records/cloud.hpp"
#include "backend/records/json/codec.hpp"
#include "desktop/request.hpp"
#include "tests/support/same_json.hpp"

namespace {

using desktop::Json;

// The spans point into body and copy nothing, so the text must outlive them. The last piece holds
// what is left: 7 bytes cut by 3 give pieces of 3, 3 and 1. An empty body gives no pieces, and
// size must not be 0, or the loop would never advance.
std::vector<std::span<const char>> cut(std::string_view body, std::size_t size) {
    std::vector<std::span<const char>> pieces;
    for (std::size_t at = 0; at < body.size(); at += size) {
        const auto piece = body.substr(at, size);
        pieces.emplace_back(piece.data(), piece.size());
    }
    return pieces;
}

// Unlike cut, this copies each piece into a RawBody of its own, so the result stays valid after
// the text is gone.
std::shared_ptr<std::vector<desktop::RawBody>> parts_of(std::string_view body, std::size_t size) {
    auto parts = std::make_shared<std::vector<desktop::RawBody>>();
    for (auto piece : cut(body, size)) parts->emplace_back(piece.begin(), piece.end());
    return parts;
}

// Two levels around "7" give "[[7]]". An empty inner text leaves just the brackets, with the
// innermost array empty.
std::string nested_arrays(std::size_t levels, std::string_view inner) {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(JsonPieces, ReadsWhatTheGeneralReaderReads) {
    // The lists sit on the edges of the number kinds: 255 against 256 for bytes, and the largest
    // unsigned and smallest signed 64-bit integers against the values one past them. The body with
    // a NUL is built with its length, 14, because a plain literal would stop at the NUL.
    const std::string bodies[] = {
        R"({"files":[{"path":"SKILL.md","content":[35,32,10]},{"path":"b","content":[]}]})",
        "[0,9,10,99,100,199,200,255]",
        " [ 1 ,\t2\r\n, 3 ] ",
        // Not byte lists: kept as the numbers and values they were.
        "[1,256]",
        "[1000,1]",
        "[1,-1]",
        "[-1,1]",
        "[1,1.5]",
        "[1e2]",
        "[1,2E-1]",
        "[-0]",
        "[0.0]",
        R"([1,"1"])",
        "[1,[2]]",
        "[[1],2,3]",
        R"([1,{"a":2},3])",
        "[1,null,true,false]",
        "[18446744073709551615,18446744073709551616]",
        "[-9223372036854775808,-9223372036854775809]",
        "[1234567890123456789,12345678901234567890]",
        R"("a\"\\\/\b\f\n\r\t\u0041\u00e9\u6280\ud83d\ude00\u0000")",
        "\"\xE6\x8A\x80\xE8\x83\xBD \xF0\x9F\x98\x80 \xC3\xA9\"",
        R"({"a":1,"a":[2],"b":{}})",
        "true",
        "null",
        "0",
        "-5",
        "2.5",
        // The general reader takes a byte order mark before the value, and a NUL after it for the end.
        "\xEF\xBB\xBF[1]",
        std::string("{\"a\":[1]}\0 } x", 14),
        nested_arrays(128, "7"),
    };
    for (const auto& body : bodies) {
        // The general reader supplies the expected value, so a body it refuses does not belong in
        // this list and stops the test here.
        const auto general = desktop::payload_from_source(desktop::text_source(body), true);
        ASSERT_TRUE(general) << body;
        // Pieces of one byte put a boundary inside every number, escape, keyword and UTF-8
        // sequence longer than a byte; the last size hands over the whole body in one piece.
        for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, body.size()}) {
            const auto direct = desktop::read_json_pieces(cut(body, size));
            ASSERT_TRUE(direct) << body << " in pieces of " << size;
            EXPECT_TRUE(testsupport::same_json(*direct, general->json()))
                << body << " in pieces of " << size << ": " << direct->dump();
        }
    }
}

TEST(JsonPieces, LeavesEveryBrokenBodyToTheGeneralReader) {
    // Among the strings are lone and mismatched surrogate escapes, an overlong NUL (C0 80), an
    // encoded surrogate (ED A0 80), a code point above U+10FFFF (F4 90 80 80) and sequences cut
    // short. The 129 levels are one more than the deepest body accepted in the test above.
    const std::string bodies[] = {
        " ",
        "[",
        "[1,2",
        "[255,25",
        R"({"a":[1,2)",
        R"({"a")",
        "[1,2,]",
        "[,1]",
        "[1 2]",
        "[01]",
        "[00]",
        "[+1]",
        "[1.]",
        "[.5]",
        "[1e]",
        "[-]",
        "[1]]",
        "[1] x",
        "{} {}",
        R"({"a" 1})",
        "{a:1}",
        R"({"a":1,})",
        "tru",
        "nul",
        "falsey",
        R"("\ud800")",
        R"("\udc00")",
        R"("\ud800\u0041")",
        R"("\x")",
        R"("\u12g4")",
        "\"a\x01\"",
        "\"\xC0\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xE6\x8A\"",
        "\"\x80\"",
        nested_arrays(129, ""),
        std::string(129, '{'),
        "\xEF\xBB[1]",
        std::string("[1\0]", 4),
        std::string("\0", 1),
    };
    for (const auto& body : bodies) {
        // Both readers must refuse. If the general one took a body that the direct one leaves to
        // it, the request below would succeed instead of ending in 400.
        EXPECT_FALSE(desktop::read_json_pieces(cut(body, 3))) << body;
        EXPECT_FALSE(desktop::payload_from_source(desktop::text_source(body), true)) << body;
        const auto request = desktop::read_command_request("/c", "application/json", parts_of(body, 3));
        ASSERT_FALSE(request) << body;
        EXPECT_EQ(request.error().status, 400) << body;
    }
    // The refusal texts stay the general reader's own.
    const auto depth = desktop::payload_from_body(nested_arrays(129, ""), true);
    ASSERT_FALSE(depth);
    // Column 129 is the opening bracket that goes one level past the 128 allowed.
    EXPECT_EQ(depth.error(), "recursion limit exceeded at line 1 column 129");
    const auto truncated = desktop::payload_from_body("[255,25", true);
    ASSERT_FALSE(truncated);
    // The text has 7 characters, so column 8 is the place just after its end. Only the start of
    // the message is fixed here.
    EXPECT_TRUE(truncated.error().starts_with("parse error at line 1, column 8")) << truncated.error();
}

TEST(JsonPieces, JoinedPartsAreOneBodyUnderTheLimit) {
    const std::string body = R"({"files":[{"path":"a","content":[0,128,255,7]}]})";
    // The limit equals the body's length and is inclusive. No part is longer than 5 bytes, so the
    // refusal at one byte less, further down, shows that the lengths of the parts are added up.
    const auto read = desktop::read_command_request("/install", "application/json", parts_of(body, 5), body.size());
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->command, "install");
    EXPECT_TRUE(testsupport::same_json(
        read->payload.json(), Json{{"files", {{{"path", "a"}, {"content", Json::binary({0, 128, 255, 7})}}}}}));

    const auto over = desktop::read_command_request("/install", "application/json", parts_of(body, 5), body.size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().status, 413);

    // With a content type other than JSON the parts are joined in order and kept as bytes,
    // although this body would parse.
    const auto raw = desktop::read_command_request("/ocr", "application/octet-stream", parts_of(body, 5));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->payload.raw(), desktop::RawBody(body.begin(), body.end()));
}

// Numbers that are not byte values stay numbers, so a file's content holding one is refused by the
// command as it was before, whatever the size of the list around it.
TEST(JsonPieces, ContentThatIsNotBytesIsRefusedByTheCommand) {
    namespace json = orvane_lib::records::json;
    using Files = std::vector<orvane_lib::records::DownloadedSkillFile>;
    // A thousand entries of four characters make 4000 bytes, so with parts of 1024 bytes the long
    // lists run across several parts.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "200,";
    for (std::string_view content : {"[300]", "[-1]", "[1.5]", R"(["1"])", "[[1]]", "[1,null]", "{}"}) {
        for (const auto& prefix : {std::string(), many}) {
            // The prefix goes in right after the opening bracket: "[300]" becomes
            // "[200,200,...,300]", with the odd value last, after a long run of valid bytes. "{}"
            // has no list to lengthen, so it is tried unchanged both times.
            const std::string inner = std::string(content.substr(0, 1)) + (content[0] == '[' ? prefix : "") +
                                      std::string(content.substr(1));
            const std::string body = R"({"files":[{"path":"a","content":)" + inner + "}]}";
            const auto read = desktop::read_command_request("/c", "application/json", parts_of(body, 1024));
            // Reading the request has to succeed, since the body is valid JSON; it is the
            // conversion to Files that turns the content down.
            ASSERT_TRUE(read) << inner;
            EXPECT_FALSE(json::Form<Files>::from_value(read->payload.json().at("files"))) << inner;
        }
    }
    // The run of "200," ends in a comma, so the closing 9 completes the list: 1000 + 1 = 1001
    // bytes, the last of them 9. This is the counterpart that shows the long list itself is not
    // the reason for the refusals above.
    const auto fine = desktop::read_command_request(
        "/c", "application/json", parts_of(R"({"files":[{"path":"a","content":[)" + many + "9]}]}", 1024));
    ASSERT_TRUE(fine);
    const auto files = json::Form<Files>::from_value(fine->payload.json().at("files"));
    ASSERT_TRUE(files);
    ASSERT_EQ(files->at(0).content.size(), 1001u);
    EXPECT_EQ(files->at(0).content.back(), 9);
}

}  // namespace
