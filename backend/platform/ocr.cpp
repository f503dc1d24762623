#include "backend/platform/ocr.hpp"

#include <leptonica/allheaders.h>
#include <png.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

// libgomp, which tesseract is built with.
extern "C" void omp_set_dynamic(int dynamic);

namespace orvane_lib::platform::ocr {
namespace {

// Leptonica reports every refused image on standard error; the caller gets the reason instead.
void quiet_leptonica() {
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// GIF and BMP are decoded whole by leptonica even when only their size is asked for, so their
// sizes are read here (PNG's too: it stands at a fixed place). A GIF frame may be larger than its logical screen: every
// frame descriptor up to the first image counts.
std::expected<ImageSize, std::string> gif_size(std::span<const std::uint8_t> b) {
    if (b.size() < 13) return std::unexpected(std::string("truncated GIF header"));
    ImageSize size{le16(b, 6), le16(b, 8)};
    std::size_t at = 13;
    if (b[10] & 0x80) at += 3u << ((b[10] & 0x07) + 1);
    while (at < b.size()) {
        if (b[at] == 0x2C) {  // image descriptor
            if (at + 10 > b.size()) return std::unexpected(std::string("truncated GIF image descriptor"));
            size.width = std::max(size.width, le16(b, at + 5));
            size.height = std::max(size.height, le16(b, at + 7));
            return size;
        }
        if (b[at] != 0x21 || at + 2 > b.size()) break;  // only extensions come before the first image
        at += 2;
        while (at < b.size() && b[at] != 0) at += b[at] + 1u;
        ++at;
    }
    return size;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

// The PNG size stands at a fixed place in the first chunk, which must be the header chunk.
std::expected<ImageSize, std::string> png_size(std::span<const std::uint8_t> b) {
    if (b.size() < 24 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R')
        return std::unexpected(std::string("the image header cannot be read"));
    return ImageSize{be32(b, 16), be32(b, 20)};
}

std::expected<ImageSize, std::string> bmp_size(std::span<const std::uint8_t> b) {
    if (b.size() < 26) return std::unexpected(std::string("truncated BMP header"));
    const std::uint32_t header = le32(b, 14);
    if (header == 12) return ImageSize{le16(b, 18), le16(b, 20)};
    const auto width = static_cast<std::int32_t>(le32(b, 18));
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    // A negative height means rows stored top-down; a negative width means nothing sensible.
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::unexpected(std::string("invalid BMP size"));
    return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)};
}

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Blends a 32-bit image with alpha onto white where it lies, without the copy that a large image
// could not afford; the result has no alpha channel.
void blend_onto_white(Pix* pix) {
    const l_int32 width = pixGetWidth(pix);
    const l_int32 height = pixGetHeight(pix);
    const l_int32 words_per_line = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    for (l_int32 y = 0; y < height; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words_per_line;
        for (l_int32 x = 0; x < width; ++x) {
            const l_uint32 pixel = line[x];
            const l_uint32 alpha = pixel & 0xff;
            if (alpha == 0xff) continue;
            const auto mix = [alpha](l_uint32 channel) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; };
            line[x] = (mix(pixel >> L_RED_SHIFT & 0xff) << L_RED_SHIFT) |
                      (mix(pixel >> L_GREEN_SHIFT & 0xff) << L_GREEN_SHIFT) |
                      (mix(pixel >> L_BLUE_SHIFT & 0xff) << L_BLUE_SHIFT) | 0xff;
        }
    }
    pixSetSpp(pix, 3);
}

// The size the recogniser is given: the image's own, or scaled down to the pixel budget in its
// proportions.
ImageSize recognition_size(std::uint64_t width, std::uint64_t height,
                           std::uint64_t max_pixels = kMaxRecognitionPixels) {
    if (width * height <= max_pixels) return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    const double factor = std::sqrt(static_cast<double>(max_pixels) / static_cast<double>(width * height));
    return {static_cast<std::uint32_t>(std::max(1.0, std::floor(static_cast<double>(width) * factor))),
            static_cast<std::uint32_t>(std::max(1.0, std::floor(static_cast<double>(height) * factor)))};
}

// Scales grey rows down as they come, each output pixel the average of the input area it covers,
// into an 8-bit image: only two output rows are ever being summed, never the input image.
class GreyScaler {
public:
    GreyScaler(std::uint32_t in_width, std::uint32_t in_height, ImageSize out)
        : out_width_(out.width),
          out_height_(out.height),
          pix_(pixCreate(static_cast<l_int32>(out.width), static_cast<l_int32>(out.height), 8)),
          row_scale_(static_cast<double>(out.height) / in_height),
          columns_(in_width),
          line_(out.width + 1),
          sums_(2 * (out.width + 1)) {
        const double column_scale = static_cast<double>(out.width) / in_width;
        for (std::uint32_t x = 0; x < in_width; ++x) columns_[x] = split(x, column_scale, out.width);
    }

    Pix* pix() const { return pix_.get(); }
    PixPtr take() { return std::move(pix_); }

    void add_row(const std::uint8_t* grey) {
        const Span rows = split(next_row_++, row_scale_, out_height_);
        while (rows.first > current_) emit();
        std::fill(line_.begin(), line_.end(), 0.0f);
        for (std::size_t x = 0; x < columns_.size(); ++x) {
            const Span& column = columns_[x];
            const auto value = static_cast<float>(grey[x]);
            line_[column.first] += value * column.in_first;
            line_[column.first + 1] += value * column.in_next;
        }
        float* current = sums_.data();
        float* next = sums_.data() + out_width_ + 1;
        for (std::uint32_t x = 0; x < out_width_; ++x) {
            current[x] += line_[x] * rows.in_first;
            next[x] += line_[x] * rows.in_next;
        }
    }

    // Writes the rows still being summed, once every input row has been added.
    void finish() {
        while (current_ < out_height_) emit();
    }

private:
    // An input pixel's stretch in output units: the output index it starts in, how much of it
    // lies there and how much in the next one (zero when it ends inside the first). The shares of
    // all input pixels in one output pixel add up to one, so the sum of value times share both
    // ways is the average.
    struct Span {
        std::uint32_t first = 0;
        float in_first = 1.0f;
        float in_next = 0.0f;
    };
    static Span split(std::uint32_t index, double scale, std::uint32_t out_size) {
        const double start = index * scale;
        const double end = (index + 1) * scale;
        const auto first = std::min(static_cast<std::uint32_t>(start), out_size - 1);
        const double border = first + 1.0;
        if (end <= border || first + 1 >= out_size) return {first, static_cast<float>(end - start), 0.0f};
        return {first, static_cast<float>(border - start), static_cast<float>(end - border)};
    }

    void emit() {
        l_uint32* line = pixGetData(pix_.get()) + static_cast<std::ptrdiff_t>(current_) * pixGetWpl(pix_.get());
        for (std::uint32_t x = 0; x < out_width_; ++x)
            SET_DATA_BYTE(line, x, static_cast<l_uint8>(std::clamp(sums_[x] + 0.5f, 0.0f, 255.0f)));
        std::copy(sums_.begin() + out_width_ + 1, sums_.end(), sums_.begin());
        std::fill(sums_.begin() + out_width_ + 1, sums_.end(), 0.0f);
        ++current_;
    }

    std::uint32_t out_width_;
    std::uint32_t out_height_;
    PixPtr pix_;
    double row_scale_;
    std::vector<Span> columns_;
    std::vector<float> line_;  // the input row scaled across
    std::vector<float> sums_;  // the output row being summed, then the next one
    std::uint32_t current_ = 0;
    std::uint32_t next_row_ = 0;
};

// One PNG decode. libpng reports errors with longjmp: everything with a destructor lives here, in
// the caller's frame, and the frame that calls setjmp holds nothing that needs one.
struct PngDecode {
    std::span<const std::uint8_t> bytes;
    std::uint64_t max_pixels = kMaxRecognitionPixels;
    std::size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> row;   // one decoded RGBA row
    std::vector<std::uint8_t> grey;  // the same row in grey
    std::vector<std::uint8_t> full;  // an interlaced image's grey pixels, filled pass by pass
    std::optional<GreyScaler> scaler;

    ~PngDecode() { png_destroy_read_struct(&png, &info, nullptr); }
};

void png_read_memory(png_structp png, png_bytep out, std::size_t length) {
    auto* decode = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (length > decode->bytes.size() - decode->at) png_error(png, "truncated");
    std::memcpy(out, decode->bytes.data() + decode->at, length);
    decode->at += length;
}

[[noreturn]] void png_fail(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void png_ignore_warning(png_structp /*png*/, png_const_charp /*message*/) {}

// A decoded RGBA row into grey: transparent parts read as white paper, colours by their luminance
// (leptonica's weights, as tesseract would reduce them).
void rgba_to_grey(const std::uint8_t* rgba, std::uint32_t count, std::uint8_t* grey) {
    for (std::uint32_t x = 0; x < count; ++x, rgba += 4) {
        const float luminance = L_RED_WEIGHT * static_cast<float>(rgba[0]) +
                                L_GREEN_WEIGHT * static_cast<float>(rgba[1]) +
                                L_BLUE_WEIGHT * static_cast<float>(rgba[2]);
        const float alpha = static_cast<float>(rgba[3]) / 255.0f;
        grey[x] = static_cast<std::uint8_t>(std::min(255.0f, luminance * alpha + 255.0f * (1.0f - alpha) + 0.5f));
    }
}

// An interlaced image's passes. Without libpng's interlace handling each pass comes as its own
// smaller image; its pixels are put in place in a grey image (a quarter of the RGBA one), which is
// scaled when complete. Called where read_png_rows's setjmp catches libpng's errors.
void read_png_passes(PngDecode& d, std::uint32_t width, std::uint32_t height) {
    d.full.assign(std::size_t{width} * height, 255);
    for (int pass = 0; pass < 7; ++pass) {
        // libpng's macros mix the size with int offsets: computed wide and signed, the counts are
        // never negative and never more than the size.
        const auto columns = static_cast<std::uint32_t>(PNG_PASS_COLS(std::int64_t{width}, pass));
        const auto rows = static_cast<std::uint32_t>(PNG_PASS_ROWS(std::int64_t{height}, pass));
        if (columns == 0 || rows == 0) continue;
        for (std::uint32_t r = 0; r < rows; ++r) {
            png_read_row(d.png, d.row.data(), nullptr);
            rgba_to_grey(d.row.data(), columns, d.grey.data());
            std::uint8_t* out = d.full.data() + std::size_t{PNG_ROW_FROM_PASS_ROW(r, pass)} * width;
            for (std::uint32_t c = 0; c < columns; ++c) out[PNG_COL_FROM_PASS_COL(c, pass)] = d.grey[c];
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) d.scaler->add_row(d.full.data() + std::size_t{y} * width);
}

// Reads the rows into the scaler; false when libpng refused the data. Holds nothing that needs a
// destructor (see PngDecode).
bool read_png_rows(PngDecode& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_read_info(d.png, d.info);
    const std::uint32_t width = png_get_image_width(d.png, d.info);
    const std::uint32_t height = png_get_image_height(d.png, d.info);
    png_set_expand(d.png);  // palette to RGB, grey below 8 bits to 8, a transparent colour to alpha
    png_set_strip_16(d.png);
    png_set_gray_to_rgb(d.png);
    png_set_add_alpha(d.png, 0xff, PNG_FILLER_AFTER);
    const bool interlaced = png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE;
    png_read_update_info(d.png, d.info);
    if (png_get_rowbytes(d.png, d.info) != std::size_t{width} * 4) png_error(d.png, "unexpected row layout");
    d.row.resize(std::size_t{width} * 4);
    d.grey.resize(width);
    d.scaler.emplace(width, height, recognition_size(width, height, d.max_pixels));
    if (!d.scaler->pix()) png_error(d.png, "out of memory");
    if (interlaced) {
        read_png_passes(d, width, height);
    } else {
        for (std::uint32_t y = 0; y < height; ++y) {
            png_read_row(d.png, d.row.data(), nullptr);
            rgba_to_grey(d.row.data(), width, d.grey.data());
            d.scaler->add_row(d.grey.data());
        }
    }
    d.scaler->finish();
    return true;
}

// A PNG decoded row by row to grey and scaled to the recogniser's budget while it is read, so
// that the image at full size and in colour never exists (a 12,000 x 12,000 RGBA image alone is
// 550 MiB).
std::expected<PixPtr, std::string> decode_png(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
    PngDecode d;
    d.bytes = bytes;
    d.max_pixels = std::max<std::uint64_t>(1, max_pixels);
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning);
    if (d.png) d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) return std::unexpected(std::string("ocr decode: the image cannot be decoded now"));
    png_set_read_fn(d.png, &d, png_read_memory);
    png_set_user_limits(d.png, kMaxImageSide, kMaxImageSide);
    if (!read_png_rows(d) || !d.scaler)
        return std::unexpected(std::string("ocr decode: the image data cannot be decoded"));
    return d.scaler->take();
}

std::expected<PixPtr, std::string> decode(std::span<const std::uint8_t> bytes) {
    auto size = read_image_size(bytes);
    if (!size) return std::unexpected("ocr decode: " + size.error());
    l_int32 format = IFF_UNKNOWN;
    findFileFormatBuffer(bytes.data(), &format);
    if (format == IFF_PNG) return decode_png(bytes, kMaxRecognitionPixels);
    PixPtr pix(pixReadMem(bytes.data(), bytes.size()));
    if (!pix) return std::unexpected(std::string("ocr decode: the image data cannot be decoded"));
    // The decoder's own view of the size counts too: a header may lie about it.
    if (pixGetWidth(pix.get()) > static_cast<l_int32>(kMaxImageSide) ||
        pixGetHeight(pix.get()) > static_cast<l_int32>(kMaxImageSide))
        return std::unexpected(fmt::format("ocr decode: image of {} x {} pixels is larger than {} pixels per side",
                                           pixGetWidth(pix.get()), pixGetHeight(pix.get()), kMaxImageSide));
    // Screenshots often come with an alpha channel; transparent parts read as white paper.
    if (pixGetSpp(pix.get()) == 4 && pixGetDepth(pix.get()) == 32) blend_onto_white(pix.get());
    // An image above the recogniser's pixel budget is scaled down first: the engine keeps several
    // working copies of what it is given (grey, binary, per block), which for a 12,000 x 12,000
    // image came to gigabytes.
    const auto width = static_cast<std::uint64_t>(pixGetWidth(pix.get()));
    const auto height = static_cast<std::uint64_t>(pixGetHeight(pix.get()));
    if (width * height > kMaxRecognitionPixels) {
        const auto scaled = recognition_size(width, height);
        PixPtr smaller(
            pixScaleToSize(pix.get(), static_cast<l_int32>(scaled.width), static_cast<l_int32>(scaled.height)));
        if (!smaller) return std::unexpected(std::string("ocr decode: the image cannot be scaled down"));
        pix = std::move(smaller);
    }
    return pix;
}

// ---- recognition data --------------------------------------------------------------------------

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::filesystem::path tessdata_dir() {
    if (auto prefix = env("TESSDATA_PREFIX"); !prefix.empty()) return prefix;
    for (const char* candidate : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                                  "/usr/share/tessdata", "/usr/local/share/tessdata"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(candidate, ec)) return candidate;
    }
    return "/usr/share/tesseract-ocr/5/tessdata";
}

// Installed recognition data, by name order (a folder listing has no order of its own). The
// script and orientation data reads no text.
std::vector<std::string> installed_data(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".traineddata") continue;
        auto name = path.stem().string();
        if (name == "osd" || name.empty()) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct KnownData {
    std::string_view name;
    std::string_view tag;
};
constexpr KnownData kKnownData[] = {
    {"eng", "en-US"}, {"chi_sim", "zh-Hans-CN"}, {"chi_tra", "zh-Hant-TW"}, {"jpn", "ja-JP"},
    {"kor", "ko-KR"}, {"deu", "de-DE"},          {"fra", "fr-FR"},          {"spa", "es-ES"},
    {"ita", "it-IT"}, {"por", "pt-BR"},          {"rus", "ru-RU"},          {"nld", "nl-NL"},
};

std::string lower_ascii(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The language list a data name is loaded with: Chinese text is read together with English, so
// that links in Latin letters come out right.
std::string languages_for(const std::string& name, const std::vector<std::string>& installed) {
    const bool has_eng = std::find(installed.begin(), installed.end(), "eng") != installed.end();
    if (name != "eng" && has_eng && name.starts_with("chi_")) return name + "+eng";
    return name;
}

struct ApiDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};
using ApiPtr = std::unique_ptr<tesseract::TessBaseAPI, ApiDeleter>;

ApiPtr make_engine(const std::filesystem::path& dir, const std::string& languages) {
    ApiPtr api(new tesseract::TessBaseAPI());
    // Set before the data loads: tesseract's own notes would otherwise go to standard error.
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    if (api->Init(dir.c_str(), languages.c_str(), tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false) != 0)
        return nullptr;
    // Keeps the spacing as printed: Chinese characters stand without blanks between them.
    api->SetVariable("preserve_interword_spaces", "1");
    return api;
}

struct Engine {
    ApiPtr api;
    std::string tag;
};

std::expected<Engine, std::string> create_engine() {
    const auto dir = tessdata_dir();
    if (auto locale = locale_ocr_language())
        if (auto api = make_engine(dir, locale->languages)) return Engine{std::move(api), locale->tag};
    const auto installed = installed_data(dir);
    std::vector<std::string> tags;
    tags.reserve(installed.size());
    for (const auto& name : installed) tags.push_back(tag_of_data(name));
    auto chosen = choose_ocr_language(tags);
    if (!chosen) return std::unexpected(std::string("ocr-engine-unavailable"));
    const auto& name = installed[static_cast<std::size_t>(std::find(tags.begin(), tags.end(), *chosen) - tags.begin())];
    const auto languages = languages_for(name, installed);
    auto api = make_engine(dir, languages);
    if (!api)
        return std::unexpected(fmt::format("ocr-engine-unavailable: cannot load the recognition data {} from {}",
                                           languages, dir.string()));
    return Engine{std::move(api), *chosen};
}

// ---- lines -------------------------------------------------------------------------------------

// Code point of the UTF-8 sequence starting at `at`, and its length; 0 for a broken sequence.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || at + len > s.size()) return {0, 1};
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
    return {cp, len};
}

bool is_cjk(char32_t cp) {
    return (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}

// Trailing white space goes, and so does any blank run between two CJK characters, which the
// recogniser puts between the glyphs it reads one by one.
std::string tidy_line(std::string_view raw) {
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\t' || raw.back() == '\r'))
        raw.remove_suffix(1);
    std::string out;
    out.reserve(raw.size());
    char32_t previous = 0;
    for (std::size_t at = 0; at < raw.size();) {
        if (raw[at] == ' ' && is_cjk(previous)) {
            std::size_t end = at;
            while (end < raw.size() && raw[end] == ' ') ++end;
            if (end < raw.size() && is_cjk(decode_utf8(raw, end).first)) {
                at = end;
                continue;
            }
        }
        auto [cp, len] = decode_utf8(raw, at);
        out.append(raw.substr(at, len));
        previous = cp;
        at += len;
    }
    return out;
}

}  // namespace

std::expected<ImageSize, std::string> read_image_size(std::span<const std::uint8_t> bytes) {
    quiet_leptonica();
    if (bytes.size() < 12) return std::unexpected(std::string("not an image of a known format"));
    l_int32 format = IFF_UNKNOWN;
    if (findFileFormatBuffer(bytes.data(), &format) != 0 || format == IFF_UNKNOWN)
        return std::unexpected(std::string("not an image of a known format"));
    std::expected<ImageSize, std::string> size;
    if (format == IFF_PNG) {
        size = png_size(bytes);
    } else if (format == IFF_GIF) {
        size = gif_size(bytes);
    } else if (format == IFF_BMP) {
        size = bmp_size(bytes);
    } else {
        l_int32 w = 0, h = 0, bps = 0, spp = 0, iscmap = 0, read_format = 0;
        if (pixReadHeaderMem(bytes.data(), bytes.size(), &read_format, &w, &h, &bps, &spp, &iscmap) != 0 || w <= 0 ||
            h <= 0)
            return std::unexpected(std::string("the image header cannot be read"));
        size = ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    }
    if (!size) return size;
    if (size->width > kMaxImageSide || size->height > kMaxImageSide)
        return std::unexpected(fmt::format("image of {} x {} pixels is larger than {} pixels per side", size->width,
                                           size->height, kMaxImageSide));
    if (size->width == 0 || size->height == 0) return std::unexpected(std::string("the image has no pixels"));
    return size;
}

std::expected<ImageSize, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    auto pix = decode(bytes);
    if (!pix) return std::unexpected(pix.error());
    return ImageSize{static_cast<std::uint32_t>(pixGetWidth(pix->get())),
                     static_cast<std::uint32_t>(pixGetHeight(pix->get()))};
}

std::expected<GreyImage, std::string> decode_png_grey(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
    auto size = read_image_size(bytes);
    if (!size) return std::unexpected("ocr decode: " + size.error());
    auto pix = decode_png(bytes, max_pixels);
    if (!pix) return std::unexpected(pix.error());
    GreyImage image{static_cast<std::uint32_t>(pixGetWidth(pix->get())),
                    static_cast<std::uint32_t>(pixGetHeight(pix->get())),
                    {}};
    image.pixels.reserve(std::size_t{image.width} * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const l_uint32* line = pixGetData(pix->get()) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix->get());
        for (std::uint32_t x = 0; x < image.width; ++x)
            image.pixels.push_back(static_cast<std::uint8_t>(GET_DATA_BYTE(line, x)));
    }
    return image;
}

std::optional<std::string> choose_ocr_language(const std::vector<std::string>& tags) {
    if (tags.empty()) return std::nullopt;
    const std::vector<std::vector<std::string_view>> preferences{{"zh-hans", "zh-cn"},
                                                                 {"zh-hant", "zh-tw", "zh-hk"},
                                                                 {"en-us"}};
    for (const auto& prefixes : preferences)
        for (const auto& tag : tags) {
            const auto lower = lower_ascii(tag);
            for (auto prefix : prefixes)
                if (lower.starts_with(prefix)) return tag;
        }
    return tags.front();
}

std::optional<LocaleLanguage> locale_ocr_language() {
    std::string value;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = env(name);
        if (std::string_view(name) == "LANGUAGE") value = value.substr(0, value.find(':'));
        if (!value.empty()) break;
    }
    value = lower_ascii(value.substr(0, value.find_first_of(".@")));
    std::replace(value.begin(), value.end(), '-', '_');
    if (value == "zh_cn" || value == "zh_sg") return LocaleLanguage{"zh-Hans-CN", "chi_sim+eng"};
    if (value == "zh_tw" || value == "zh_hk") return LocaleLanguage{"zh-Hant-TW", "chi_tra+eng"};
    if (value == "en" || value.starts_with("en_")) return LocaleLanguage{"en-US", "eng"};
    return std::nullopt;
}

std::string tag_of_data(const std::string& data_name) {
    for (const auto& known : kKnownData)
        if (known.name == data_name) return std::string(known.tag);
    return data_name;
}

std::expected<records::OcrResult, std::string> recognize_image_text(std::span<const std::uint8_t> bytes) {
    auto pix = decode(bytes);
    if (!pix) return std::unexpected(pix.error());
    auto engine = create_engine();
    if (!engine) return std::unexpected(engine.error());
    auto& api = *engine->api;
    // Tesseract asks for up to ten spinning OpenMP threads per region. On a busy machine (other
    // recognitions, other programs) that makes one image take ten times longer than one thread
    // does; with dynamic adjustment the runtime gives only as many threads as processors are idle.
    // Set for this thread's regions only.
    omp_set_dynamic(1);
    api.SetImage(pix->get());
    if (api.Recognize(nullptr) != 0)
        return std::unexpected(std::string("ocr recognize: the recogniser could not read the image"));
    records::OcrResult result{engine->tag, {}};
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return result;  // nothing was found on the page
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text) continue;
        auto line = tidy_line(text.get());
        if (!line.empty()) result.lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return result;
}

}  // namespace orvane_lib::platform::ocr
