// The compiled-in application context: that it builds, that its parts agree with each other, and
// the checks it makes of its own constants.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <regex>
#include <set>
#include <string>

#include "backend/context/app_context.hpp"

namespace {

using namespace orvane_lib::context;

// Decodes padded base64. The buffer has room for three bytes per four characters plus a few spare:
// 152 characters give 114 bytes at most, in a buffer of 117.
std::string base64_decode(std::string_view text) {
    std::string out(3 * text.size() / 4 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // Malformed input gives an empty string, which then fails the pattern or the length check in
    // the calling test.
    if (n < 0) return {};
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // Without this cut, a text ending in "==" would keep two zero bytes that were never part of
    // the data.
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

TEST(AppContext, BuildsWithItsPartsInPlace) {
    auto context = generate_app_context();
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->package.version.text(), context->config.version);
    // One version for the build and the program: the one the project declares.
    EXPECT_EQ(context->package.version.text(), QUILLMERE_PROJECT_VERSION);
    ASSERT_NE(context->assets, nullptr);
    ASSERT_NE(context->access_control, nullptr);
    // Compares addresses and not contents, so policy() has to return the configured object itself,
    // chosen by the development flag, and not an equal copy.
    EXPECT_EQ(&context->policy(),
              context->development ? &context->config.security.dev_csp : &context->config.security.csp);
    EXPECT_EQ(context->window("main")->title, context->config.product_name);
    // An unknown label gives a null pointer, so callers have to test the result before they use
    // it.
    EXPECT_EQ(context->window("settings"), nullptr);
}

TEST(AppContext, WindowsStartHiddenAndKeepTheirSizeRules) {
    auto windows = window_definitions();
    // The tests below index entries 0 and 1 directly, so both the count and the order, main first,
    // are part of the contract.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].label, "main");
    EXPECT_EQ(windows[1].label, "quick-import");
    for (const auto& w : windows) {
        SCOPED_TRACE(w.label);
        // The front end or the watchdog shows them; a visible start would flash an empty frame.
        EXPECT_TRUE(w.create);
        EXPECT_FALSE(w.visible);
        // The front end draws its own frame with rounded corners.
        EXPECT_FALSE(w.decorations);
        EXPECT_TRUE(w.transparent);
        // Both minimums are optional values and are dereferenced next, so a missing one has to
        // stop the test here.
        ASSERT_TRUE(w.min_width && w.min_height);
        EXPECT_LE(*w.min_width, w.width);
        EXPECT_LE(*w.min_height, w.height);
        // No maximum size and no start position may be set; one such field on either window fails
        // the check.
        EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
        EXPECT_FALSE(w.incognito) << "local storage must survive restarts";
    }
    const auto& quick = windows[1];
    EXPECT_FALSE(quick.resizable);
    // The minimum equals the initial size and the window cannot be resized, so this window has one
    // fixed size. A change to its width or height has to be made to the minimum as well.
    EXPECT_EQ(*quick.min_width, quick.width);
    EXPECT_EQ(*quick.min_height, quick.height);
    EXPECT_TRUE(quick.always_on_top);
    EXPECT_TRUE(windows[0].resizable);
    EXPECT_FALSE(windows[0].always_on_top);
}

TEST(AppContext, EveryWindowLoadsAnEmbeddedPageAndMayUseThePluginCommands) {
    const auto& table = AssetTable::embedded();
    for (const auto& w : window_definitions()) {
        SCOPED_TRACE(w.label);
        // Window addresses have no leading slash while asset keys begin with one, so "index.html"
        // is looked up as "/index.html".
        EXPECT_TRUE(table.contains("/" + w.url));
        EXPECT_TRUE(check_plugin_command("plugin:window|start_dragging", w.label, true));
    }
}

TEST(AppContext, UpdaterConfigurationHasNoEndpointAndAMinisignPublicKey) {
    auto config = plugin_configuration();
    // One entry and the name "updater" together mean that no other plugin has configuration here.
    ASSERT_EQ(config.size(), 1u);
    ASSERT_TRUE(config.contains("updater"));
    EXPECT_EQ(config["updater"]["endpoints"], nlohmann::json::array());
    ASSERT_TRUE(config["updater"]["pubkey"].is_string());
    std::string pubkey = config["updater"]["pubkey"];
    EXPECT_EQ(pubkey, kUpdaterPublicKey);
    EXPECT_EQ(pubkey.size(), 152u);

    std::string file = base64_decode(pubkey);
    std::smatch lines;
    // The whole decoded text has to match: a comment line with 16 hex digits, then a base64 line,
    // each ended by a newline. The match results point into the decoded string, so it must stay
    // alive and unchanged while they are read.
    ASSERT_TRUE(std::regex_match(
        file, lines, std::regex("untrusted comment: minisign public key ([0-9A-F]{16})\n([A-Za-z0-9+/=]+)\n")))
        << file;
    std::string key = base64_decode(lines[2].str());
    ASSERT_EQ(key.size(), 42u);  // "Ed", key id, Ed25519 public key
    EXPECT_EQ(key.substr(0, 2), "Ed");
    // The comment names the key id as a little-endian number.
    std::string id_hex;
    // Bytes 2 to 9 hold the key id with the lowest byte first, so they are printed from the last
    // to the first: 01 02 03 04 05 06 07 08 becomes "0807060504030201". The loop stops at 2, so
    // the unsigned index cannot wrap.
    for (std::size_t i = 9; i >= 2; --i) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(key[i]));
        id_hex += buf;
    }
    EXPECT_EQ(id_hex, lines[1].str());
}

TEST(AppContext, DefaultIconIsARoundedTileWithAMark) {
    Icon icon = default_window_icon();
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Pixels are stored row by row with four bytes each, alpha last. Pixel (16, 2) has its alpha
    // at (2 * 32 + 16) * 4 + 3 = 323.
    auto alpha = [&](std::size_t x, std::size_t y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
    for (auto [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    EXPECT_EQ(alpha(16, 16), 255);
    // The middle of the top edge is opaque while the corners are clear, which is what tells a
    // rounded tile from a circle with wide margins or a full square.
    EXPECT_EQ(alpha(16, 2), 255);

    std::set<std::uint32_t> colours;
    bool partial = false;
    for (std::size_t i = 0; i < 32 * 32; ++i) {
        const auto* p = &icon.rgba[i * 4];
        // Only opaque pixels count as colours, packed as 0xRRGGBB. Half-clear edge pixels are left
        // out, so smoothing along the outline cannot raise the count by itself.
        if (p[3] == 255) colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
        partial |= p[3] > 0 && p[3] < 255;
    }
    EXPECT_GT(colours.size(), 8u) << "a tile with a visible mark, not a flat square";
    EXPECT_TRUE(partial) << "edges are smoothed";
}

TEST(SemanticVersionParsing, AcceptsReleaseAndPreReleaseFormsOnly) {
    auto v = parse_semantic_version("1.22.333-beta.1+build-5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 22u);
    EXPECT_EQ(v->patch, 333u);
    EXPECT_EQ(v->pre_release, "beta.1");
    EXPECT_EQ(v->build, "build-5");
    // Writing the parsed parts out again has to give the input back, with "-" before the
    // pre-release part and "+" before the build part.
    EXPECT_EQ(v->text(), "1.22.333-beta.1+build-5");

    // The list covers missing and surplus parts, leading zeros, empty identifiers after "-", "+"
    // or between dots, surrounding text, a sign, and a number too large for 64 bits, which has to
    // be refused and not wrapped.
    for (const char* bad : {"", "0.7", "0.7.4.1", "00.7.4", "0.07.4", "0.7.x", "0..4", "0.7.4-", "0.7.4+", "0.7.4-a..b",
                            " 0.7.4", "0.7.-4", "v0.7.4", "0.7.99999999999999999999"}) {
        auto result = parse_semantic_version(bad);
        EXPECT_FALSE(result) << bad;
        if (!result) {
            EXPECT_EQ(result.error(), std::string("invalid semantic version: ") + bad);
        }
    }
}

}  // namespace
