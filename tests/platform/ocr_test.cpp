// Text recognition: the language choice, the size check before decoding, and recognition of our
// own rendered fixtures (tests/platform/ocr_fixtures/render) with the installed tesseract data.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "backend/platform/ocr.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace ocr = orvane_lib::platform::ocr;
using Bytes = std::vector<std::uint8_t>;

// Taken from a macro that has to be defined when this file is compiled; fixture() joins a file
// name to it.
const std::filesystem::path kFixtures = QUILLMERE_OCR_FIXTURES;

// Gives the whole file as bytes. A file that cannot be opened yields an empty vector and no error,
// so a missing fixture shows up in the caller's assertions, not here.
Bytes fixture(const std::string& name) {
    std::ifstream in(kFixtures / name, std::ios::binary);
    // The stream-buffer iterator takes raw characters, so bytes that look like blanks are kept;
    // the empty braces are the end-of-stream iterator.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Highest byte first, the order PNG uses. The cast keeps the low eight bits after each shift:
// 12001 is 0x2EE1 and goes out as 00 00 2E E1.
void put_be32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Lowest byte first, the order of GIF and BMP. Bits above the sixteenth are dropped: 13000 is
// 0x32C8 and goes out as C8 32.
void put_le16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so 54 is written as 36 00 00 00.
void put_le32(Bytes& b, std::uint32_t v) {
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}

// A PNG signature and a valid IHDR chunk claiming the size; no pixel data follows.
Bytes png_header(std::uint32_t width, std::uint32_t height) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length counts the chunk's data alone: two sides of four bytes and five single bytes make
    // 13. The type and checksum are left out of it.
    put_be32(b, 13);
    // Type and data are gathered in a vector of their own because the PNG checksum covers these
    // two but not the length before them.
    Bytes chunk{'I', 'H', 'D', 'R'};
    put_be32(chunk, width);
    put_be32(chunk, height);
    // Eight bits per sample, colour type 2 (RGB), the standard compression and filter methods, and
    // no interlacing.
    chunk.insert(chunk.end(), {8, 2, 0, 0, 0});
    b.insert(b.end(), chunk.begin(), chunk.end());
    // With a matching checksum the chunk is well formed, so a refusal can be put down to the
    // claimed size and not to a damaged header.
    put_be32(b, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    return b;
}

// A GIF whose logical screen is small but whose first frame is `frame_width` wide.
Bytes gif_with_frame(std::uint32_t frame_width) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    // The logical screen stays at 10 x 10, well within the limit, so a reader that looked no
    // further would accept the image.
    put_le16(b, 10);
    put_le16(b, 10);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a two-colour global table
    // This block stands between the colour table and the frame, so the reader has to step over an
    // extension to reach the frame's size.
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});        // a graphic control extension
    // The image descriptor starts here: left, top, width and height follow as 16-bit values. A
    // frame_width above 65535 would lose its upper bits in put_le16.
    b.push_back(0x2C);
    put_le16(b, 0);
    put_le16(b, 0);
    put_le16(b, frame_width);
    put_le16(b, 10);
    // The end of the descriptor without flags, the code size, one data block of two bytes with its
    // terminator, and the trailer.
    b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return b;
}

// The sides are signed because a BMP stores them so; a negative height means that the rows run
// from top to bottom.
Bytes bmp_header(std::int32_t width, std::int32_t height) {
    Bytes b{'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header. It serves as the file size here
    // and as the pixel offset two fields later, since no pixels follow.
    put_le32(b, 54);
    put_le32(b, 0);
    put_le32(b, 54);
    put_le32(b, 40);
    // The conversion to unsigned keeps the two's complement bits, so a height of -5 is stored as
    // FB FF FF FF and reads back as -5.
    put_le32(b, static_cast<std::uint32_t>(width));
    put_le32(b, static_cast<std::uint32_t>(height));
    put_le16(b, 1);
    put_le16(b, 24);
    // The fields written so far take 30 bytes; the remaining 24 bytes of the info header are
    // filled with zeros.
    b.resize(54, 0);
    return b;
}

// The cases fix three rules: a Chinese tag with a script or region beats English wherever it
// stands in the list, en-US beats an earlier en-GB, and without a match the first tag is taken, as
// ja-JP is. Matching ignores case, yet the tag returned keeps its spelling, as ZH-CN shows.
TEST(OcrLanguage, PreferencesDecideInOrderAndTheTagComesBackAsWritten) {
    struct Case {
        std::vector<std::string> tags;
        std::optional<std::string> chosen;
    } cases[] = {
        {{"fr-FR", "en-GB", "en-US"}, "en-US"},
        {{"en-US", "zh-Hans-CN"}, "zh-Hans-CN"},
        {{"en-US", "zh-TW"}, "zh-TW"},
        {{"ZH-CN", "zh-Hant-TW"}, "ZH-CN"},
        {{"en-US", "zh-hk", "zh-Hant-TW"}, "zh-hk"},
        {{"ja-JP", "ko-KR"}, "ja-JP"},
        {{"en-us-x"}, "en-us-x"},
        {{"zh", "en"}, "zh"},  // "zh" alone names no script: no preference matches
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& t : c.tags) shown += t + " ";
        EXPECT_EQ(ocr::choose_ocr_language(c.tags), c.chosen) << shown;
    }
}

// LANGUAGE goes before LC_ALL, then LC_MESSAGES, then LANG, and an empty value counts as not set.
// Of a list such as "zh_TW:en" the first entry decides. The codeset and modifier play no part:
// zh_HK.UTF-8@euro gives zh-Hant-TW. A language other than English or Chinese gives no tag in
// these cases.
TEST(OcrLanguage, TheLocaleVariablesAreReadInPriorityOrder) {
    testsupport::TempHome home;
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::optional<std::string> tag;
    } cases[] = {
        {"", "", "", "en_US.UTF-8", "en-US"},
        {"", "", "", "en_GB", "en-US"},
        {"", "", "", "zh_CN.UTF-8", "zh-Hans-CN"},
        {"", "", "", "zh_SG.GB2312", "zh-Hans-CN"},
        {"", "", "", "zh_TW.UTF-8", "zh-Hant-TW"},
        {"", "", "", "zh_HK.UTF-8@euro", "zh-Hant-TW"},
        {"", "", "", "C", std::nullopt},
        {"", "", "", "fr_FR.UTF-8", std::nullopt},
        {"", "", "zh_TW.UTF-8", "en_US.UTF-8", "zh-Hant-TW"},
        {"", "zh_CN.UTF-8", "zh_TW.UTF-8", "en_US.UTF-8", "zh-Hans-CN"},
        {"zh_TW:en", "zh_CN.UTF-8", "", "C", "zh-Hant-TW"},
        {"", "", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // All four are set in each round, since a value left from the row before could outrank the
        // one being tested.
        home.set("LANGUAGE", c.language);
        home.set("LC_ALL", c.lc_all);
        home.set("LC_MESSAGES", c.lc_messages);
        home.set("LANG", c.lang);
        auto chosen = ocr::locale_ocr_language();
        EXPECT_EQ(chosen ? std::optional(chosen->tag) : std::nullopt, c.tag)
            << c.language << "|" << c.lc_all << "|" << c.lc_messages << "|" << c.lang;
    }
    // The last row left the three stronger variables empty, so LANG decides alone here.
    home.set("LANG", "zh_CN.UTF-8");
    // Chinese is read together with English, for the links among the characters.
    EXPECT_EQ(ocr::locale_ocr_language()->languages, "chi_sim+eng");
}

// The images carry no usable pixels, so the size has to come from the headers. A BMP height of -5
// is reported as 5, while a negative width is refused as invalid. The GIF is judged by its
// 13000-wide frame and not by its 10 x 10 screen.
TEST(OcrDecode, SidesOverTheLimitAreRefusedFromTheHeaderAlone) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"png wide", png_header(12'001, 10), "image of 12001 x 10 pixels is larger than 12000 pixels per side"},
        {"png tall", png_header(10, 70'000), "image of 10 x 70000 pixels is larger than 12000 pixels per side"},
        {"gif frame", gif_with_frame(13'000), "image of 13000 x 10 pixels is larger than 12000 pixels per side"},
        {"bmp", bmp_header(12'001, -5), "image of 12001 x 5 pixels is larger than 12000 pixels per side"},
        {"bmp no width", bmp_header(-3, 5), "invalid BMP size"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'},
         "not an image of a known format"},
        {"short", Bytes{0x89, 'P', 'N', 'G'}, "not an image of a known format"},
    };
    for (const auto& c : cases) {
        auto size = ocr::read_image_size(c.bytes);
        // Asserted and not merely expected, because the next line reads the error, which exists
        // only when the call failed.
        ASSERT_FALSE(size) << c.what;
        EXPECT_EQ(size.error(), c.error) << c.what;
        // Recognition stops at the same place, with its step in front.
        auto recognized = ocr::recognize_image_text(c.bytes);
        ASSERT_FALSE(recognized) << c.what;
        EXPECT_EQ(recognized.error(), "ocr decode: " + c.error) << c.what;
    }
    // The limit itself is allowed: 12000 passes here where 12001 was refused above. A header
    // without pixels is enough for this call.
    auto at_limit = ocr::read_image_size(png_header(12'000, 1));
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->width, 12'000u);
}

// At 100 x 100 the header passes the size check, so this failure comes from the missing pixels.
// The fixture then shows that a complete image gets through the same call.
TEST(OcrDecode, AHeaderWithoutPixelsFailsAtDecoding) {
    auto decoded = ocr::decode_image(png_header(100, 100));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "ocr decode: the image data cannot be decoded");
    auto fine = ocr::decode_image(fixture("install-command.png"));
    ASSERT_TRUE(fine) << fine.error();
    // The rendered command is a single wide line, so swapped sides would be noticed.
    EXPECT_GT(fine->width, fine->height);
}

// A blank PNG of the given size and depth, encoded by leptonica.
Bytes blank_png(int width, int height, int depth, int samples = 0) {
    PIX* pix = pixCreate(width, height, depth);
    // Zero leaves the sample count as leptonica set it; 4 marks the fourth sample as alpha, so
    // that the PNG is written with it.
    if (samples) pixSetSpp(pix, samples);
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMemPng(&data, &size, pix, 0.0f);
    pixDestroy(&pix);
    // The buffer was allocated by leptonica, so its bytes are copied into the vector before
    // lept_free() gives it back.
    Bytes bytes(data, data + size);
    lept_free(data);
    return bytes;
}

// Above 40 megapixels the recogniser gets the image scaled down to at most that many, in its
// proportions; at or below it the image is read as it is.
TEST(OcrDecode, ImagesAboveTheRecognisersBudgetAreScaledDown) {
    struct Case {
        int width, height, depth, samples;
        bool scaled;
    };
    // A depth of one bit keeps the largest case small in memory: 12000 x 12000 pixels take 18 MB.
    // The last case, at 40.8 megapixels, is just over the budget.
    const Case cases[] = {
        {8000, 5000, 1, 0, false},   // exactly 40 megapixels
        {8000, 6000, 1, 0, true},    // 48
        {12000, 12000, 1, 0, true},  // the side limit both ways
        {12000, 3400, 32, 4, true},  // with an alpha channel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto size = ocr::decode_image(blank_png(c.width, c.height, c.depth, c.samples));
        ASSERT_TRUE(size) << size.error();
        const std::uint64_t pixels = std::uint64_t{size->width} * size->height;
        if (!c.scaled) {
            EXPECT_EQ(size->width, static_cast<std::uint32_t>(c.width));
            EXPECT_EQ(size->height, static_cast<std::uint32_t>(c.height));
            continue;
        }
        EXPECT_LE(pixels, ocr::kMaxRecognitionPixels);
        // The lower bound keeps the scaling from giving away more detail than it must: with 40
        // megapixels the result has to lie above 39.6. The 8000 x 6000 image therefore ends near
        // 7300 x 5475.
        EXPECT_GT(pixels, ocr::kMaxRecognitionPixels * 99 / 100);
        // Whole-pixel sides cannot keep the proportions exactly; at these sizes rounding one side
        // by a pixel moves the ratio by about 0.001, well within the tolerance.
        EXPECT_NEAR(static_cast<double>(size->width) / size->height, static_cast<double>(c.width) / c.height, 0.01);
    }
}

// A PNG written by libpng from raw rows (each row already packed for the colour type and depth).
struct PngSpec {
    png_uint_32 width, height;
    int color_type, bit_depth;
    // The rows are given whole and from top to bottom in either case; libpng splits them into
    // passes when this is set.
    bool interlaced = false;
    // The default values let a case stop after its rows and leave out palette and transparency.
    std::vector<Bytes> rows = {};
    std::vector<png_color> palette = {};
    // One alpha value for each palette entry, in palette order. encode_png() passes it in the
    // palette form, so it does not suit a transparent grey or RGB colour.
    Bytes transparency = {};
};

// libpng calls this for successive pieces of the file. The target is the vector that encode_png()
// registered, and appending keeps the pieces in order.
void append_png_bytes(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Needs as many rows as the height, each long enough for width, colour type and depth: libpng
// receives bare pointers and cannot check the lengths. An error inside libpng gives an empty
// result.
Bytes encode_png(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // The pointers lead into the spec's own rows, which must outlive the writing. The cast is
    // there because libpng's type is not const; the rows are only read.
    for (const auto& row : spec.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    // An error in a later libpng call jumps back to this point with a non-zero value. The vectors
    // are constructed above it, so the jump passes over no construction or destruction of theirs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_png_bytes, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info(), which writes the chunks
    // that come ahead of the image data.
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    png_write_info(png, info);
    // Takes the full array of rows and runs the interlace passes by itself, so both kinds of PNG
    // use the same call.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Recognition reads every kind of PNG as grey with transparency over white, scaled down to its
// budget as the rows come in: each output pixel the average of what it covers.
TEST(OcrDecode, PngsAreReadAsGreyAndScaledWhileDecoding) {
    const Bytes grey_rows_a{0, 100, 200, 50};
    const Bytes grey_rows_b{10, 20, 30, 40};
    struct Case {
        const char* what;
        PngSpec spec;
        // The most pixels the output may have. 100 is more than any image in the table holds and
        // leaves its size alone; the budget of 2 forces the scaling.
        std::uint64_t budget;
        std::uint32_t width, height;
        Bytes pixels;
    };
    // Halving averages blocks of four: 0, 100, 10 and 20 give 32.5, rounded to 33, and 200, 50, 30
    // and 40 give 80. Full red becomes 77 and full blue 51, about three and two tenths of 255.
    // Black with alpha 128 over white leaves 255 - 128 = 127. A set bit in the one-bit image
    // becomes 255, and the 16-bit sample ABCD becomes AB.
    const Case cases[] = {
        {"grey as it is",
         {4, 2, PNG_COLOR_TYPE_GRAY, 8, false, {grey_rows_a, grey_rows_b}},
         100,
         4,
         2,
         {0, 100, 200, 50, 10, 20, 30, 40}},
        {"grey halved both ways", {4, 2, PNG_COLOR_TYPE_GRAY, 8, false, {grey_rows_a, grey_rows_b}}, 2, 2, 1, {33, 80}},
        {"colour by luminance", {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {{255, 0, 0, 0, 0, 255}}}, 100, 2, 1, {77, 51}},
        {"transparent is white paper, half transparent black is grey",
         {3, 1, PNG_COLOR_TYPE_RGBA, 8, false, {{0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 255}}},
         100,
         3,
         1,
         {255, 127, 0}},
        {"16 bits", {2, 1, PNG_COLOR_TYPE_GRAY, 16, false, {{0xAB, 0xCD, 0xFF, 0xFF}}}, 100, 2, 1, {0xAB, 0xFF}},
        {"1 bit", {8, 1, PNG_COLOR_TYPE_GRAY, 1, false, {{0b10100000}}}, 100, 8, 1, {255, 0, 255, 0, 0, 0, 0, 0}},
        {"palette with a transparent entry",
         {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1, 2}}, {{0, 0, 0}, {0, 0, 255}, {9, 9, 9}}, {255, 255, 0}},
         100,
         3,
         1,
         {0, 51, 255}},
        {"grey with alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{10, 255, 10, 0}}}, 100, 2, 1, {10, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = encode_png(c.spec);
        // Keeps a failed encoding apart from a failed decoding, which would otherwise look the
        // same below.
        ASSERT_FALSE(bytes.empty());
        const auto image = ocr::decode_png_grey(bytes, c.budget);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->pixels, c.pixels);
    }
}

TEST(OcrDecode, ScalingKeepsAreasAverageAndInterlacedImagesReadTheSame) {
    // A gradient of 37 x 23, plain and interlaced, at several budgets: the two agree pixel for
    // pixel, the shares of the output pixels add up (a uniform image stays uniform) and the mean
    // stays where it was.
    PngSpec gradient{37, 23, PNG_COLOR_TYPE_RGB, 8, false, {}};
    PngSpec uniform{37, 23, PNG_COLOR_TYPE_GRAY, 8, false, {}};
    double mean = 0;
    for (int y = 0; y < 23; ++y) {
        Bytes row;
        for (int x = 0; x < 37; ++x) {
            // The sum reaches 494 in the far corner and wraps to 238, so the picture has sharp
            // steps as well as slopes.
            const auto value = static_cast<std::uint8_t>((x * 7 + y * 11) % 256);
            // Three equal channels make a grey of the same value, so the mean of the values can be
            // compared with the mean of the decoded picture.
            row.insert(row.end(), {value, value, value});
            mean += value;
        }
        gradient.rows.push_back(row);
        // Round brackets matter here: 37 bytes of value 173, not a list of two bytes.
        uniform.rows.push_back(Bytes(37, 173));
    }
    mean /= 37.0 * 23.0;
    // Copied after the rows are filled, so the two differ in nothing but the interlacing.
    PngSpec interlaced = gradient;
    interlaced.interlaced = true;
    // The picture has 37 x 23 = 851 pixels: the first two budgets leave its size alone, the second
    // by an exact fit, and the others shrink it down to a single pixel.
    for (std::uint64_t budget : {10'000ull, 851ull, 400ull, 97ull, 5ull, 1ull}) {
        SCOPED_TRACE(budget);
        const auto plain = ocr::decode_png_grey(encode_png(gradient), budget);
        const auto adam7 = ocr::decode_png_grey(encode_png(interlaced), budget);
        const auto flat = ocr::decode_png_grey(encode_png(uniform), budget);
        ASSERT_TRUE(plain && adam7 && flat);
        EXPECT_LE(std::uint64_t{plain->width} * plain->height, budget);
        EXPECT_EQ(plain->pixels, adam7->pixels);
        EXPECT_EQ(flat->pixels, Bytes(flat->pixels.size(), 173));
        double scaled_mean = 0;
        for (auto p : plain->pixels) scaled_mean += p;
        // Rounding each output pixel shifts the mean a little, hence the margin of three grey
        // levels.
        EXPECT_NEAR(scaled_mean / static_cast<double>(plain->pixels.size()), mean, 3.0);
    }
}

TEST(OcrDecode, BrokenPngsAreRefusedWithTheDecodeText) {
    PngSpec spec{16, 16, PNG_COLOR_TYPE_GRAY, 8, false, {}};
    spec.rows.assign(16, Bytes(16, 90));
    const auto good = encode_png(spec);
    // Cut at half its length, the file lacks its closing chunk, as after a broken transfer.
    Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    Bytes corrupt = good;
    // The last 16 bytes are the data chunk's checksum and the 12-byte end chunk, so counting 20
    // back lands in the last four bytes of the compressed data.
    corrupt[corrupt.size() - 20] ^= 0xFF;  // inside the image data: its checksum no longer holds
    for (const auto& bytes : {truncated, corrupt}) {
        const auto image = ocr::decode_png_grey(bytes);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error(), "ocr decode: the image data cannot be decoded");
    }
}

class OcrRecognition : public ::testing::Test {
protected:
    // Empties the three variables that outrank LANG, so the result does not depend on the
    // environment the tests are started from.
    void locale(const char* lang) {
        home.set("LANGUAGE", "");
        home.set("LC_ALL", "");
        home.set("LC_MESSAGES", "");
        home.set("LANG", lang);
    }
    testsupport::TempHome home;
};

TEST_F(OcrRecognition, AnEnglishInstallCommandIsReadWhole) {
    locale("en_US.UTF-8");
    auto result = ocr::recognize_image_text(fixture("install-command.png"));
    ASSERT_TRUE(result) << result.error();
    // The extra brackets keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(*result, (orvane_lib::records::OcrResult{"en-US", {"npx skills add octo-cat/demo.skills"}}));
}

TEST_F(OcrRecognition, ChineseWithALinkKeepsBothPartsWithoutBlanksBetweenCharacters) {
    locale("zh_CN.UTF-8");
    auto result = ocr::recognize_image_text(fixture("mixed-chinese.webp"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->language, "zh-Hans-CN");
    // Must stop the test on a mismatch, because the next lines index the first element.
    ASSERT_EQ(result->lines.size(), 1u);
    // The search is for the unbroken run, so a blank between any two of the characters would fail
    // it. What stands between the Chinese part and the link is left open.
    EXPECT_NE(result->lines[0].find("截图导入技能"), std::string::npos) << result->lines[0];
    EXPECT_NE(result->lines[0].find("github.com/octo/demo"), std::string::npos) << result->lines[0];
}

// Finding no text is a success with an empty list, not an error, and the language is still
// reported.
TEST_F(OcrRecognition, AnImageWithoutTextGivesNoLinesAndTheTag) {
    locale("en_US.UTF-8");
    auto result = ocr::recognize_image_text(fixture("blank.png"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (orvane_lib::records::OcrResult{"en-US", {}}));
}

TEST_F(OcrRecognition, WithoutALocaleMatchTheInstalledDataDecide) {
    locale("C");
    // Only English installed: it is chosen although the locale says nothing.
    auto only_eng = home.root() / "only-eng";
    std::filesystem::create_directories(only_eng);
    auto installed = std::filesystem::path("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata");
    // Without this check the link below would dangle, and the test would fail with a misleading
    // message about the engine.
    ASSERT_TRUE(std::filesystem::exists(installed)) << "the English recognition data is not installed";
    std::filesystem::create_symlink(installed, only_eng / "eng.traineddata");
    // Points the search at a folder that holds the English data alone, whatever else the machine
    // has installed.
    home.set("TESSDATA_PREFIX", only_eng);
    auto result = ocr::recognize_image_text(fixture("install-command.png"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->language, "en-US");

    // Nothing installed, whatever the locale asks for.
    auto empty = home.root() / "empty";
    std::filesystem::create_directories(empty);
    home.set("TESSDATA_PREFIX", empty);
    // One locale without a match and one with: a missing engine has to read the same on both ways
    // to a language.
    for (const char* lang : {"C", "en_US.UTF-8"}) {
        locale(lang);
        auto none = ocr::recognize_image_text(fixture("install-command.png"));
        ASSERT_FALSE(none) << lang;
        EXPECT_EQ(none.error(), "ocr-engine-unavailable") << lang;
    }

    // Data that is there but cannot be loaded.
    std::ofstream(empty / "eng.traineddata") << "not recognition data";
    // The loop ended with en_US.UTF-8 and the prefix still names this folder, so the unreadable
    // English file is the one tried. Unlike the empty folder, this case adds the language and the
    // folder to the error.
    auto broken = ocr::recognize_image_text(fixture("install-command.png"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "ocr-engine-unavailable: cannot load the recognition data eng from " + empty.string());
}

}  // namespace
