// WebP encoding for the page: WebKitGTK's canvas writes PNG when asked for WebP, so the pictures
// the page prepares (icons, covers, screenshots for recognition) are encoded here with libwebp.
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "desktop/gtk_plugins.hpp"

namespace desktop {

namespace {

constexpr int kMaxWebpSide = WEBP_MAX_DIMENSION;

std::expected<std::vector<std::uint8_t>, std::string> encode_once(std::span<const std::uint8_t> rgba, int width,
                                                                  int height, double quality) {
    std::uint8_t* output = nullptr;
    const std::size_t size = WebPEncodeRGBA(rgba.data(), width, height, width * 4, static_cast<float>(quality * 100),
                                            &output);
    std::unique_ptr<std::uint8_t, decltype(&WebPFree)> owned(output, &WebPFree);
    if (size == 0 || !output) return std::unexpected("webp encoding failed");
    return std::vector<std::uint8_t>(output, output + size);
}

}  // namespace

std::expected<EncodedWebp, std::string> encode_webp_ladder(std::span<const std::uint8_t> rgba, int width, int height,
                                                           std::span<const double> qualities, std::size_t max_bytes) {
    if (width < 1 || height < 1 || width > kMaxWebpSide || height > kMaxWebpSide)
        return std::unexpected("the picture must be 1 to 16383 pixels on each side");
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return std::unexpected("the pixels must be 4 bytes each, width times height of them");
    if (qualities.empty()) return std::unexpected("no quality to encode at");
    for (double quality : qualities)
        if (!std::isfinite(quality) || quality < 0 || quality > 1)
            return std::unexpected("a quality must lie between 0 and 1");
    EncodedWebp last;
    for (double quality : qualities) {
        auto bytes = encode_once(rgba, width, height, quality);
        if (!bytes) return std::unexpected(bytes.error());
        last = {std::move(*bytes), quality};
        if (last.bytes.size() <= max_bytes) break;
    }
    return last;
}

}  // namespace desktop
