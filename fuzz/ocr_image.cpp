// One encoded image as text recognition decodes it: whatever the bytes are, the decode either
// refuses them with its step's text or yields an image within the size limit, and never reads or
// allocates past what the size check allowed. PNGs, read row by row and scaled while decoded, are
// decoded once more with a budget of a few pixels.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "backend/platform/ocr.hpp"
#include "fuzz/check.hpp"

namespace ocr = orvane_lib::platform::ocr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto header = ocr::read_image_size(bytes);
    const auto decoded = ocr::decode_image(bytes);
    if (!decoded) {
        fuzz::check(decoded.error().starts_with("ocr decode: "), "a decode failure lacks its step", input);
        return 0;
    }
    fuzz::check(header.has_value(), "an image decoded although its header was refused", input);
    fuzz::check(decoded->width > 0 && decoded->height > 0, "a decoded image has no pixels", input);
    fuzz::check(decoded->width <= ocr::kMaxImageSide && decoded->height <= ocr::kMaxImageSide,
                "a decoded image passes the size limit", input);
    // A PNG is also read with a tiny budget, so that every one is scaled while it is decoded.
    if (size >= 8 && data[0] == 0x89 && data[1] == 'P') {
        const auto grey = ocr::decode_png_grey(bytes, 64);
        fuzz::check(grey.has_value(), "a PNG decoded once but not when scaled", input);
        if (grey) {
            fuzz::check(grey->width > 0 && grey->height > 0 && std::uint64_t{grey->width} * grey->height <= 64,
                        "a scaled PNG exceeds its budget", input);
            fuzz::check(grey->pixels.size() == std::size_t{grey->width} * grey->height,
                        "a scaled PNG has the wrong number of pixels", input);
        }
    }
    return 0;
}
