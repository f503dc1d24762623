// Serving the embedded front end: path fallbacks, decompression, media types and the per-response
// policy of the page, on a small fixture table and on the table this build embedded.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "backend/context/assets.hpp"
#include "desktop/logging.hpp"

namespace {

using namespace orvane_lib::context;
using namespace std::string_literals;

// A Brotli stream that stores the bytes uncompressed (one uncompressed meta-block, then an empty
// last one), so fixtures need no encoder. Up to 65,536 bytes.
std::string stored_brotli(std::string_view plain) {
    // Empty input needs its own stream: the header below stores the length minus one, which would
    // wrap for a length of zero.
    if (plain.empty()) return "\x06"s;  // window bits, ISLAST, ISLASTEMPTY
    // Bits 4 to 19 hold the length minus one and bit 20 marks the block as uncompressed; the low
    // four bits stay zero, for the window size, "not last" and a four-digit length. The 20 bytes
    // of kCss give 19 << 4 | 1 << 20 = 0x100130, written lowest byte first as 30 01 10.
    std::uint32_t header = ((static_cast<std::uint32_t>(plain.size()) - 1) << 4) | (1u << 20);
    std::string out;
    out += static_cast<char>(header & 0xff);
    out += static_cast<char>((header >> 8) & 0xff);
    out += static_cast<char>((header >> 16) & 0xff);
    out += plain;
    // Two set bits close the stream: the last block, and it is empty.
    out += '\x03';
    return out;
}

const std::string kPage =
    "<!doctype html><html><head>"
    "<style nonce=\"__QUILLMERE_STYLE_NONCE__\">:root{background:#f5f7fa}</style>"
    "<script nonce=\"__QUILLMERE_SCRIPT_NONCE__\">window.a=1</script>"
    "</head><body><div id=\"root\"></div></body></html>";
const std::string kCss = "body{color:#123456}\n";
// The "s" suffix keeps the zero bytes. Built from a plain literal, the string would end at the
// first of them.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
const std::string kWoff2 = "wOF2\0\1\0\0"s;
const std::string kDocsPage = "<!doctype html><title>docs</title>";
const std::string kAboutPage = "<!doctype html><title>about</title>";
const std::string kSpaced = "export const spaced = true;";

// Holds the small table together with the data it is built from, so that a test keeps both alive
// through one object. The table is optional because it can be built only after the lists are
// filled.
struct Fixture {
    std::vector<std::string> stored;
    std::vector<EmbeddedAsset> assets;
    std::vector<std::string_view> page_digests{"'sha256-PAGEONE='", "'sha256-PAGETWO='"};
    std::vector<std::string_view> global_digests{"'sha256-GLOBAL='"};
    std::vector<PageScriptDigests> pages;
    std::optional<AssetTable> table;

    Fixture() {
        const std::pair<const char*, const std::string*> files[] = {
            {"/index.html", &kPage},          {"/assets/index-abc.css", &kCss},
            {"/assets/logo-abc.png", &kPng},  {"/assets/font-abc.woff2", &kWoff2},
            {"/docs/index.html", &kDocsPage}, {"/about.html", &kAboutPage},
            {"/assets/a b.js", &kSpaced},
        };
        // Reserving first means that no push_back moves the strings already stored. A short string
        // keeps its bytes inside the object, so a move would leave any view of it pointing at the
        // old place.
        stored.reserve(std::size(files));
        for (auto [key, plain] : files) {
            stored.push_back(stored_brotli(*plain));
            assets.push_back({key, stored.back(), plain->size()});
        }
        pages.push_back({"/index.html", page_digests});
        // Built last, when the lists have their final content; growing them afterwards could move
        // the entries the table was given.
        table.emplace(assets, pages, global_digests);
    }
};

// The sources listed under one directive of a rendered header.
std::vector<std::string> directive(const std::string& header, const std::string& name) {
    // Splits the header at "; " and then the matching part at spaces. A directive that is absent
    // and one without sources both give an empty list, so this helper cannot tell them apart.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find("; ", start);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(start, end - start);
        // The space after the name keeps "script-src" from matching a longer name such as
        // "script-src-elem". A directive without sources has no space, hence the second
        // comparison.
        if (part.rfind(name + " ", 0) == 0 || part == name) {
            std::size_t at = name.size();
            // The position stays on the space before the next source. For "img-src 'self' data:"
            // it starts at 7, the next space is at 14, and the six characters between them are
            // "'self'". Two spaces in a row give no empty entry.
            while (at < part.size()) {
                std::size_t next = part.find(' ', at + 1);
                if (next == std::string::npos) next = part.size();
                if (next > at + 1) out.push_back(part.substr(at + 1, next - at - 1));
                at = next;
            }
        }
        // After the last part this lies beyond the end of the header, which ends the loop.
        start = end + 2;
    }
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(AssetServing, PathsThatNameNoAssetGetThePage) {
    Fixture f;
    // Front-end routes such as "/personal-skills" have no asset of their own, so they get the
    // page. A missing script gets it as well, so a wrong asset name shows up as HTML and not as an
    // absent response.
    for (const char* path : {"/", "", "/index.html", "/personal-skills", "/skills/abc/", "/assets/missing.js"}) {
        SCOPED_TRACE(path);
        auto served = serve_asset(*f.table, &production_policy(), path);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, "/index.html");
        EXPECT_EQ(served->mime_type, "text/html");
        EXPECT_NE(served->body.find("<div id=\"root\"></div>"), std::string::npos);
        EXPECT_TRUE(served->content_security_policy);
    }
}

TEST(AssetServing, FallsBackToHtmlAndNestedIndexBeforeThePage) {
    Fixture f;
    // For "/docs" the exact key misses, then "/docs.html" misses, and "/docs/index.html" answers.
    // A trailing slash is dropped before the search, and escapes are decoded first, so "%2F" acts
    // as a path separator.
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"/about", "/about.html"},
        {"/about/", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/assets/a%20b.js", "/assets/a b.js"},
        {"/assets%2Findex-abc.css", "/assets/index-abc.css"},
        {"/assets/a%2", "/index.html"},  // a cut escape stays as written and names nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto served = serve_asset(*f.table, &production_policy(), c.path);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, c.key);
    }
}

TEST(AssetServing, EachMissIsLoggedAtDebugLevelBeforeTheNextCandidate) {
    Fixture f;
    // The logger is shared by the whole process, so the test adds its sink and changes the level
    // for the length of one call, and then puts both back.
    auto logger = desktop::log::target("orvane_lib::context");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink->set_pattern("%l %v");
    auto saved_level = logger->level();
    // The new sink goes to the end of the list, which is what lets pop_back remove this one and
    // leave the others in place.
    logger->sinks().push_back(sink);
    logger->set_level(spdlog::level::debug);

    auto served = serve_asset(*f.table, nullptr, "/skills/");

    // Restored before the first ASSERT, which would leave the test on failure and keep the sink
    // and the debug level for the tests that follow.
    logger->sinks().pop_back();
    logger->set_level(saved_level);
    ASSERT_TRUE(served);
    // The first line already says "/skills", so the slash was removed before the first lookup. The
    // fourth candidate is found, and a hit adds no line.
    EXPECT_EQ(sink->last_formatted(), (std::vector<std::string>{
                                          "debug asset /skills not found; fallback to /skills.html\n",
                                          "debug asset /skills.html not found; fallback to /skills/index.html\n",
                                          "debug asset /skills/index.html not found; fallback to /index.html\n",
                                      }));
}

TEST(AssetServing, AssetsComeBackDecompressedWithTheirMediaType) {
    Fixture f;
    struct Case {
        const char* path;
        const std::string* body;
        const char* type;
    } cases[] = {
        {"/assets/index-abc.css", &kCss, "text/css"},
        {"/assets/logo-abc.png", &kPng, "image/png"},
        {"/assets/font-abc.woff2", &kWoff2, "font/woff2"},
        {"/assets/a%20b.js", &kSpaced, "text/javascript"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto served = serve_asset(*f.table, &production_policy(), c.path);
        ASSERT_TRUE(served);
        // Compares full strings, including the zero bytes in the picture and font fixtures, so a
        // body cut at the first zero would fail.
        EXPECT_EQ(served->body, *c.body);
        EXPECT_EQ(served->mime_type, c.type);
        EXPECT_FALSE(served->content_security_policy) << "only pages carry the policy";
    }
}

// The extension is compared without regard to case and decides for text kinds. Otherwise the
// leading bytes decide, even when the name says something else: "/a.bin" with PNG bytes is a
// picture, while "/a.png" with plain text is unknown data. "RIFF" alone is not enough, as the WAVE
// case shows; the WEBP mark at byte 8 is needed too.
TEST(AssetServing, MediaTypeFromExtensionForTextAndFromLeadingBytesOtherwise) {
    struct Case {
        const char* key;
        std::string bytes;
        const char* type;
    } cases[] = {
        {"/a.HTML", "x", "text/html"},
        {"/a.svg", "<svg/>", "image/svg+xml"},
        {"/a.json", "{}", "application/json"},
        {"/a.css", kPng, "text/css"},                         // a text kind is trusted by name
        {"/a.png", "not a png", "application/octet-stream"},  // pictures are trusted by content
        {"/a.bin", kPng, "image/png"},
        {"/a", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"/a", "RIFF\x10\0\0\0WAVEfmt "s, "application/octet-stream"},
        {"/a.woff", "wOFF\0\1\0\0"s, "font/woff"},
        {"/a.woff2", kWoff2, "font/woff2"},
        {"/a.ttf", "\0\1\0\0\0\x10"s, "font/ttf"},
        {"/a.ttf", "\0\1\0"s, "application/octet-stream"},  // too short to tell
        {"/a.dat", "", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(media_type_for(c.key, c.bytes), c.type);
    }
}

TEST(AssetServing, ThePageCarriesFreshNoncesThatMatchItsHeader) {
    Fixture f;
    auto first = serve_asset(*f.table, &production_policy(), "/");
    auto second = serve_asset(*f.table, &production_policy(), "/");
    // The header is dereferenced on the next line, so a response without a policy has to end the
    // test here.
    ASSERT_TRUE(first && second && first->content_security_policy);
    const std::string& header = *first->content_security_policy;

    EXPECT_EQ(first->body.find("__QUILLMERE_"), std::string::npos);
    std::smatch style, script;
    ASSERT_TRUE(std::regex_search(first->body, style, std::regex("<style nonce=\"([0-9]+)\">")));
    ASSERT_TRUE(std::regex_search(first->body, script, std::regex("<script nonce=\"([0-9]+)\">")));
    EXPECT_TRUE(contains(directive(header, "style-src"), "'nonce-" + style[1].str() + "'")) << header;
    EXPECT_TRUE(contains(directive(header, "script-src"), "'nonce-" + script[1].str() + "'")) << header;
    // The style nonce must not appear under script-src, or a value meant for style elements would
    // also permit a script.
    EXPECT_FALSE(contains(directive(header, "script-src"), "'nonce-" + style[1].str() + "'")) << header;
    EXPECT_NE(first->body, second->body) << "each response draws new nonces";

    // The page's digests, then the global ones, all under script-src only.
    auto scripts = directive(header, "script-src");
    // Only the global digest is tested for presence, but the two comparisons cover the others: a
    // missing digest gives the end position, which cannot come before a later find.
    auto one = std::find(scripts.begin(), scripts.end(), "'sha256-PAGEONE='");
    auto two = std::find(scripts.begin(), scripts.end(), "'sha256-PAGETWO='");
    auto global = std::find(scripts.begin(), scripts.end(), "'sha256-GLOBAL='");
    ASSERT_NE(global, scripts.end()) << header;
    EXPECT_LT(one, two);
    EXPECT_LT(two, global);
    // Directives are written in name order, so style-src follows script-src and the search runs
    // from there to the end. The nonce check above has shown that style-src is present; without it
    // the search would start past the end and find nothing.
    EXPECT_EQ(header.find("sha256", header.find("style-src")), std::string::npos) << header;
}

TEST(AssetServing, WithoutAPolicyThePageIsServedAsBuilt) {
    Fixture f;
    auto served = serve_asset(*f.table, nullptr, "/");
    ASSERT_TRUE(served);
    // With no policy the placeholders stay in the page, since there is no header whose nonces they
    // could match.
    EXPECT_EQ(served->body, kPage);
    EXPECT_FALSE(served->content_security_policy);
}

TEST(AssetServing, ATableWithoutThePageAnswersNothingForUnknownPaths) {
    std::string css = stored_brotli(kCss);
    // A table without "/index.html" has no last fallback, so an unknown path gives no result,
    // while a path with its own entry is still served.
    EmbeddedAsset only[] = {{"/assets/index-abc.css", css, kCss.size()}};
    AssetTable table(only, {}, {});
    EXPECT_FALSE(serve_asset(table, &production_policy(), "/"));
    EXPECT_TRUE(serve_asset(table, &production_policy(), "/assets/index-abc.css"));
}

TEST(AssetTableLookup, DamagedOrMissizedStreamsAreNotServed) {
    std::string good = stored_brotli(kCss);
    // Takes away the closing byte and the last two bytes of the text, so the stream ends before
    // the length its header promises.
    std::string truncated = good.substr(0, good.size() - 3);
    std::string empty = stored_brotli("");
    EmbeddedAsset entries[] = {
        {"/good.css", good, kCss.size()},
        {"/truncated.css", truncated, kCss.size()},
        {"/wrong-size.css", good, kCss.size() + 1},
        {"/empty.txt", empty, 0},
    };
    // The recorded size is a check on the result as well: the third entry holds a sound stream of
    // 20 bytes but claims 21, and it is refused.
    AssetTable table(entries, {}, {});
    EXPECT_EQ(table.get("/good.css"), kCss);
    EXPECT_FALSE(table.get("/truncated.css"));
    EXPECT_FALSE(table.get("/wrong-size.css"));
    // An empty asset is a value of length zero and must stay distinct from an absent one, which
    // gives no value.
    EXPECT_EQ(table.get("/empty.txt"), "");
    EXPECT_FALSE(table.get("/absent.css"));
}

TEST(EmbeddedTable, EveryEntryDecompressesToItsRecordedSize) {
    const auto& table = AssetTable::embedded();
    // Checked first, because the loop would pass without any work on an empty table.
    ASSERT_TRUE(table.contains("/index.html"));
    for (const auto& entry : table.entries()) {
        SCOPED_TRACE(std::string(entry.key));
        // Lookups use paths that begin with a slash, so a key without one could not be reached.
        EXPECT_EQ(entry.key.front(), '/');
        auto plain = table.get(entry.key);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->size(), entry.plain_size);
    }
}

TEST(EmbeddedTable, ServesThePageUnderTheBuildPolicyWithNoPlaceholderLeft) {
    for (const char* path : {"/", "", "/device-skills"}) {
        SCOPED_TRACE(path);
        // This form takes no table or policy and uses the ones built into the program, where the
        // tests above pass a fixture.
        auto served = serve_asset(path);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, "/index.html");
        EXPECT_EQ(served->mime_type, "text/html");
        EXPECT_EQ(served->body.find("__QUILLMERE_"), std::string::npos);
        ASSERT_TRUE(served->content_security_policy);
        EXPECT_TRUE(contains(directive(*served->content_security_policy, "script-src"), "'self'"));
        // The digests are read from the table and not written out here, so the test needs no
        // change when the front end and its scripts change.
        for (auto digest : AssetTable::embedded().page_digests("/index.html"))
            EXPECT_TRUE(contains(directive(*served->content_security_policy, "script-src"), std::string(digest)));
    }
}

}  // namespace
