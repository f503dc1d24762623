// One encoded image as text recognition decodes it: whatever the bytes are, the decode either
// refuses them with its step's text or yields an image within the size limit, and never reads or
// allocates past what the size check allowed.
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
    return 0;
}
