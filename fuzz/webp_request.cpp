// The body of a WebP encoding call on arbitrary bytes: the arguments as JSON text up to the first
// NUL, then the pixels. The reader never crashes and refuses only with its own texts; what it
// takes is the body's bytes after that first NUL, exactly the picture's size, with sides and
// qualities the encoder accepts; the same request written out again reads back the same; and a
// small picture it takes encodes to a WebP of its size.
#include <webp/decode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/gtk_plugins.hpp"
#include "fuzz/check.hpp"

namespace {

bool known_refusal(const std::string& text) {
    static const std::set<std::string> texts = {
        "the arguments must end with a NUL byte within the first 4096 bytes",
        "the arguments before the pixels must be a JSON object",
        "missing maxBytes",
        "the picture must be 1 to 16383 pixels on each side",
        "the pixels must be 4 bytes each, width times height of them",
        "no quality to encode at",
        "a quality must lie between 0 and 1",
    };
    return texts.contains(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::span<const std::uint8_t> body(data, size);
    auto request = desktop::read_webp_request(body);
    if (!request) {
        fuzz::check(known_refusal(request.error()), "a body refused with a text of no known reason", input);
        return 0;
    }
    const auto nul = input.find('\0');
    fuzz::check(nul != std::string_view::npos && nul < desktop::kWebpHeaderLimit, "a body taken without its NUL",
                input);
    fuzz::check(request->rgba.data() == data + nul + 1 && request->rgba.size() == size - nul - 1,
                "the pixels are not the bytes after the first NUL", input);
    fuzz::check(request->width >= 1 && request->height >= 1 && request->width <= 16383 && request->height <= 16383,
                "a picture past the side limits was taken", input);
    fuzz::check(request->rgba.size() == std::size_t(request->width) * std::size_t(request->height) * 4,
                "pixels of the wrong length were taken", input);
    fuzz::check(!request->qualities.empty() &&
                    std::ranges::all_of(request->qualities, [](double q) { return q >= 0 && q <= 1; }),
                "a quality the encoder refuses was taken", input);

    const std::string header = desktop::Json{
        {"width", request->width},
        {"height", request->height},
        {"qualities", request->qualities},
        {"maxBytes",
         request->max_bytes}}.dump();
    std::vector<std::uint8_t> again(header.begin(), header.end());
    again.push_back(0);
    again.insert(again.end(), request->rgba.begin(), request->rgba.end());
    auto reread = desktop::read_webp_request(again);
    fuzz::check(reread.has_value(), "a request written out again is refused", input);
    fuzz::check(reread->width == request->width && reread->height == request->height &&
                    reread->qualities == request->qualities && reread->max_bytes == request->max_bytes &&
                    std::ranges::equal(reread->rgba, request->rgba),
                "a request written out again reads back different", input);

    // Encoding is slow next to reading; a few qualities of a small picture show it takes the request.
    if (request->rgba.size() <= 4096 && request->qualities.size() <= 4) {
        auto encoded = desktop::encode_webp_ladder(request->rgba, request->width, request->height, request->qualities,
                                                   request->max_bytes);
        fuzz::check(encoded.has_value(), "a request taken was not encoded", input);
        int width = 0;
        int height = 0;
        fuzz::check(WebPGetInfo(encoded->bytes.data(), encoded->bytes.size(), &width, &height) &&
                        width == request->width && height == request->height,
                    "the encoding is not a WebP of the picture's size", input);
    }
    return 0;
}
