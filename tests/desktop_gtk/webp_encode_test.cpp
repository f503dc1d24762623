// The WebP encoder of the pictures the page prepares: what it writes decodes back to the picture's
// size, the quality ladder keeps the first result that fits, and bad arguments are refused.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/gtk_plugins.hpp"
#include "desktop/headless_host.hpp"

namespace {

// A photograph's worst case for the encoder: smooth gradients under fine noise.
std::vector<std::uint8_t> photo(int width, int height) {
    // A fixed seed repeats the same noise on each run, so the encoded sizes that the tests compare
    // stay stable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-24, 24);
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Without the clamp a base of 250 with noise of 20 would wrap from 270 to 14, a dark speck in
    // a bright area.
    auto channel = [&](int base) { return static_cast<std::uint8_t>(std::clamp(base + noise(random), 0, 255)); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red rises from left to right, green from top to bottom and blue along the diagonal;
            // at width 256, x = 128 gives a base of 127. Alpha stays at 255.
            rgba.push_back(channel(x * 255 / width));
            rgba.push_back(channel(y * 255 / height));
            rgba.push_back(channel((x + y) * 255 / (width + height)));
            rgba.push_back(255);
        }
    return rgba;
}

struct Decoded {
    int width = 0;
    int height = 0;
};

// Reads the size from the file's header without decoding the pixels. Bytes that WebPGetInfo
// rejects give 0 x 0, so the caller's size checks fail.
Decoded decoded_size(const std::vector<std::uint8_t>& webp) {
    Decoded size;
    if (!WebPGetInfo(webp.data(), webp.size(), &size.width, &size.height)) return {};
    return size;
}

TEST(WebpEncode, WritesAWebpFileOfThePictureSize) {
    // Six pixels, three across and two down, with alphas 255, 128, 0, 9, 255 and 4, so transparent
    // and half-transparent pixels go through the encoder as well as opaque ones.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0,   255, 0,  128, 0, 0, 255, 0,
                                            9,   9, 9, 9,   200, 100, 50, 255, 1, 2, 3,   4};
    const double qualities[] = {0.9};
    auto encoded = desktop::encode_webp_ladder(rgba, 3, 2, qualities, 512'000);
    ASSERT_TRUE(encoded) << encoded.error();
    const auto& bytes = encoded->bytes;
    // This stops the test on a short result, before the header bytes 0 to 11 are read below.
    ASSERT_GT(bytes.size(), 16U);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WEBP");
    // The RIFF size is little-endian in bytes 4 to 7 and counts what follows the first eight
    // bytes, so a cut or padded file fails the comparison. The top byte is widened to unsigned
    // first, because shifting an int of 128 or more by 24 would reach the sign bit.
    const std::uint32_t riff_size = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (std::uint32_t{bytes[7]} << 24);
    EXPECT_EQ(riff_size, bytes.size() - 8);
    const auto size = decoded_size(bytes);
    EXPECT_EQ(size.width, 3);
    EXPECT_EQ(size.height, 2);
    EXPECT_EQ(encoded->quality, 0.9);
}

TEST(WebpEncode, KeepsTheFirstQualityThatFitsElseTheLast) {
    const auto rgba = photo(256, 256);
    const double ladder[] = {0.9, 0.5, 0.1};
    std::vector<std::size_t> sizes;
    // Each quality is encoded alone with a limit of 0 bytes. Nothing fits, so the last and only
    // step is kept, which gives that quality's size for the limits below.
    for (double quality : ladder) {
        const double one[] = {quality};
        auto encoded = desktop::encode_webp_ladder(rgba, 256, 256, one, 0);
        ASSERT_TRUE(encoded) << encoded.error();
        sizes.push_back(encoded->bytes.size());
    }
    // The sizes must fall strictly from step to step; otherwise a limit meant for a later step
    // could already be met by an earlier one, and the cases below would prove nothing.
    ASSERT_GT(sizes[0], sizes[1]);
    ASSERT_GT(sizes[1], sizes[2]);

    struct Case {
        std::size_t max_bytes;
        double quality;
        std::size_t size;
    };
    // The limits sit exactly on a size and one byte below it, since a result equal to the limit
    // still fits. If the sizes were 900, 500 and 100, a limit of 900 would keep 0.9, 899 would
    // fall to 0.5, and 99 would fit none and keep 0.1 with its 100 bytes.
    for (const auto& [max_bytes, quality, size] :
         {Case{sizes[0], 0.9, sizes[0]}, Case{sizes[0] - 1, 0.5, sizes[1]}, Case{sizes[1], 0.5, sizes[1]},
          Case{sizes[2], 0.1, sizes[2]}, Case{sizes[2] - 1, 0.1, sizes[2]}}) {
        auto encoded = desktop::encode_webp_ladder(rgba, 256, 256, ladder, max_bytes);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(encoded->quality, quality) << "at most " << max_bytes << " bytes";
        EXPECT_EQ(encoded->bytes.size(), size) << "at most " << max_bytes << " bytes";
    }
}

// A photograph as a skill cover (1024 x 512, the largest a cover is drawn) fits the 500 KB limit
// at some step of the ladder the page uses for icons and covers.
TEST(WebpEncode, APhotographCoverFitsUnderTheCoverLimit) {
    const auto rgba = photo(1024, 512);
    const double ladder[] = {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1};
    auto encoded = desktop::encode_webp_ladder(rgba, 1024, 512, ladder, 512'000);
    ASSERT_TRUE(encoded) << encoded.error();
    // The ladder returns its last result even when none fits, so success alone does not show that
    // the limit was met.
    EXPECT_LE(encoded->bytes.size(), 512'000U);
    const auto size = decoded_size(encoded->bytes);
    EXPECT_EQ(size.width, 1024);
    EXPECT_EQ(size.height, 512);
}

TEST(WebpEncode, RefusesPicturesAndQualitiesItCannotEncode) {
    const std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
    const double good[] = {0.5};
    // The first quality is good and one pixel encodes well under the limit, so this is refused
    // only if the whole ladder is checked before the first result is accepted.
    const double too_high[] = {0.5, 1.5};
    // NaN compares false with everything, so a check written as "below 0 or above 1" would let it
    // pass.
    const double not_a_number[] = {std::numeric_limits<double>::quiet_NaN()};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> rgba;
        int width;
        int height;
        std::span<const double> qualities;
        const char* error;
    };
    // The cases keep plain pointers into these two strings, so the strings must outlive the table.
    const std::string sides = "the picture must be 1 to 16383 pixels on each side";
    const std::string pixels = "the pixels must be 4 bytes each, width times height of them";
    // Each case breaks one rule only. The 16384 x 1 picture comes with its full 65536 bytes, so
    // just the side limit can refuse it, and the empty pixels of the 0 x 1 picture also match its
    // size.
    const Case cases[] = {
        {"no width", {}, 0, 1, good, sides.c_str()},
        {"too wide", std::vector<std::uint8_t>(16384 * 4), 16384, 1, good, sides.c_str()},
        {"too few bytes", pixel, 2, 1, good, pixels.c_str()},
        {"too many bytes", {1, 2, 3, 4, 5}, 1, 1, good, pixels.c_str()},
        {"no quality", pixel, 1, 1, {}, "no quality to encode at"},
        {"quality above 1", pixel, 1, 1, too_high, "a quality must lie between 0 and 1"},
        {"quality not a number", pixel, 1, 1, not_a_number, "a quality must lie between 0 and 1"},
    };
    for (const auto& c : cases) {
        auto encoded = desktop::encode_webp_ladder(c.rgba, c.width, c.height, c.qualities, 512'000);
        ASSERT_FALSE(encoded) << c.what;
        EXPECT_EQ(encoded.error(), c.error) << c.what;
    }
}

// The page's call as it sends it: the other arguments as JSON text, a NUL byte, then the pixels.
std::vector<std::uint8_t> body_of(std::string_view header, std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> body(header.begin(), header.end());
    body.push_back(0);
    body.insert(body.end(), rgba.begin(), rgba.end());
    return body;
}

// Starts a headless host with the image plugin and calls the command by name, so these tests cover
// the reading of the body and the form of the answer on top of the encoder itself.
class WebpCommand : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::Builder builder;
        builder.plugin(desktop::make_image_plugin());
        ASSERT_TRUE(host_.start(std::move(builder)));
    }

    // Takes either a byte body or JSON, so that both forms can be sent. A missing answer is
    // recorded as a failure and replaced by a default Reply, which lets the caller go on without
    // touching an empty result.
    desktop::Reply call(std::variant<desktop::Json, desktop::RawBody> body) {
        desktop::Payload payload;
        payload.body = std::move(body);
        auto reply = host_.invoke("plugin:image|encode_webp", std::move(payload), "main", std::chrono::seconds(30));
        EXPECT_TRUE(reply) << "left without an answer";
        return reply.value_or(desktop::Reply{});
    }

    desktop::HeadlessHost host_;
};

TEST_F(WebpCommand, EncodesTheByteBodysPixels) {
    const auto rgba = photo(40, 30);
    // The pixels are 40 x 30 x 4 = 4800 bytes, and the limit leaves room for the first quality, so
    // 0.9 is expected back.
    auto answer = call(body_of(R"({"width":40,"height":30,"qualities":[0.9,0.3],"maxBytes":2097152})", rgba));
    ASSERT_TRUE(answer.ok) << answer.error;
    auto result = desktop::Json::parse(answer.json);
    EXPECT_EQ(result["quality"], 0.9);
    const auto size = decoded_size(result["bytes"].get<std::vector<std::uint8_t>>());
    EXPECT_EQ(size.width, 40);
    EXPECT_EQ(size.height, 30);

    // The host's reader takes a short list of small whole numbers as bytes: 1 is still a quality.
    // Pixels may hold any byte, NUL included, once the arguments have ended.
    const std::vector<std::uint8_t> zeros(2 * 3 * 4, 0);
    // No file fits in 0 bytes, so the ladder runs to its last step and the answer names quality 0.
    answer = call(body_of(R"({"width":2,"height":3,"qualities":[1,0],"maxBytes":0})", zeros));
    ASSERT_TRUE(answer.ok) << answer.error;
    result = desktop::Json::parse(answer.json);
    EXPECT_EQ(result["quality"], 0.0);
    EXPECT_EQ(decoded_size(result["bytes"].get<std::vector<std::uint8_t>>()).height, 3);
}

TEST_F(WebpCommand, RefusesBodiesItCannotEncode) {
    const std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
    const std::vector<std::uint8_t> two_pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string good = R"({"width":1,"height":1,"qualities":[0.5],"maxBytes":1})";
    const std::string sides = "the picture must be 1 to 16383 pixels on each side";
    const std::string pixels = "the pixels must be 4 bytes each, width times height of them";
    const std::string no_nul = "the arguments must end with a NUL byte within the first 4096 bytes";
    const std::string not_json = "the arguments before the pixels must be a JSON object";
    // A header of 4096 bytes puts the NUL just past the limit; one of 4095 is read.
    const auto padded = [&](std::size_t size) {
        // Replaces the closing brace with spaces and puts it back, so the header has exactly the
        // asked length and is still valid JSON: only its length can be at fault. The size must not
        // be below the length of the good header, or the unsigned subtraction wraps.
        return good.substr(0, good.size() - 1) + std::string(size - good.size(), ' ') + "}";
    };
    struct Case {
        const char* what;
        desktop::RawBody body;
        std::string error;
    };
    // The expected texts also fix the order of the checks: an empty header counts as one without
    // arguments, and maxBytes is missed before the sides are looked at. In the last case the first
    // NUL ends the arguments and the second counts as a pixel byte, which makes five bytes for one
    // pixel.
    const Case cases[] = {
        {"no NUL", desktop::RawBody(good.begin(), good.end()), no_nul},
        {"empty body", {}, no_nul},
        {"header too long", body_of(padded(4096), pixel), no_nul},
        {"header not JSON", body_of(R"({"width":1,)", pixel), not_json},
        {"header a list", body_of("[1,2]", pixel), not_json},
        {"header nested too deep", body_of(std::string(200, '[') + std::string(200, ']'), pixel), not_json},
        {"no arguments", body_of("", pixel), "missing maxBytes"},
        {"negative maxBytes", body_of(R"({"width":1,"height":1,"qualities":[0.5],"maxBytes":-1})", pixel),
         "missing maxBytes"},
        {"no width", body_of(R"({"height":1,"qualities":[0.5],"maxBytes":1})", pixel), sides},
        {"negative height", body_of(R"({"width":1,"height":-1,"qualities":[0.5],"maxBytes":1})", pixel), sides},
        {"width a text", body_of(R"({"width":"1","height":1,"qualities":[0.5],"maxBytes":1})", pixel), sides},
        {"no qualities", body_of(R"({"width":1,"height":1,"maxBytes":1})", pixel), "no quality to encode at"},
        {"quality a text", body_of(R"({"width":1,"height":1,"qualities":["high"],"maxBytes":1})", pixel),
         "a quality must lie between 0 and 1"},
        {"quality above 1", body_of(R"({"width":1,"height":1,"qualities":[2],"maxBytes":1})", pixel),
         "a quality must lie between 0 and 1"},
        {"a pixel byte short", body_of(good, std::span(pixel).first(3)), pixels},
        {"a pixel byte over", body_of(good, std::span(two_pixels).first(5)), pixels},
        {"no pixels", body_of(good, {}), pixels},
        {"a second NUL ends nothing", body_of(good + '\0', pixel), pixels},
    };
    for (const auto& c : cases) {
        auto refused = call(c.body);
        EXPECT_FALSE(refused.ok) << c.what;
        EXPECT_EQ(refused.error, c.error) << c.what;
    }
    // The largest header read still encodes.
    auto answer = call(body_of(padded(4095), pixel));
    // The good header allows just 1 byte, which no WebP file meets; the answer is still a success
    // because the last quality is kept.
    EXPECT_TRUE(answer.ok) << answer.error;

    // The pixels as JSON numbers are no longer read: one form, the byte body.
    auto json = call(
        desktop::Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}, {"qualities", {0.5}}, {"maxBytes", 1}});
    EXPECT_FALSE(json.ok);
    EXPECT_EQ(json.error, "encode_webp takes a byte body, not JSON arguments");
}

}  // namespace
