// WebP encoding for the page: WebKitGTK's canvas writes PNG when asked for WebP, so the pictures
// the page prepares (icons, covers, screenshots for recognition) are encoded here with libwebp.
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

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

std::expected<void, std::string> check_picture(std::size_t rgba_size, int width, int height,
                                               std::span<const double> qualities) {
    if (width < 1 || height < 1 || width > kMaxWebpSide || height > kMaxWebpSide)
        return std::unexpected("the picture must be 1 to 16383 pixels on each side");
    if (rgba_size != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return std::unexpected("the pixels must be 4 bytes each, width times height of them");
    if (qualities.empty()) return std::unexpected("no quality to encode at");
    for (double quality : qualities)
        if (!std::isfinite(quality) || quality < 0 || quality > 1)
            return std::unexpected("a quality must lie between 0 and 1");
    return {};
}

// A whole number of at least 0 (JSON read from a page holds it unsigned, one built in C++ signed).
std::optional<std::uint64_t> count_member(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_integer() || (!it->is_number_unsigned() && it->get<std::int64_t>() < 0))
        return std::nullopt;
    return it->get<std::uint64_t>();
}

// A side the picture check refuses (0) when it is missing, negative or absurd.
int side_member(const Json& args, const char* key) {
    auto side = count_member(args, key);
    return side && *side <= 1U << 20 ? static_cast<int>(*side) : 0;
}

}  // namespace

std::expected<WebpRequest, std::string> read_webp_request(std::span<const std::uint8_t> body) {
    const auto* end = body.data() + std::min(body.size(), kWebpHeaderLimit);
    const auto* nul = std::find(body.data(), end, std::uint8_t{0});
    if (nul == end) return std::unexpected("the arguments must end with a NUL byte within the first 4096 bytes");
    const std::string_view header(reinterpret_cast<const char*>(body.data()),
                                  static_cast<std::size_t>(nul - body.data()));
    // The host's own reader, with its nesting limit; it reads small number arrays as bytes, so
    // they are turned back into numbers for the qualities.
    auto payload = payload_from_body(header, true);
    if (!payload || !payload->json().is_object())
        return std::unexpected("the arguments before the pixels must be a JSON object");
    Json args = std::move(std::get<Json>(payload->body));
    expand_byte_arrays(args);
    WebpRequest request;
    request.rgba = body.subspan(header.size() + 1);
    if (auto it = args.find("qualities"); it != args.end() && it->is_array())
        for (const auto& quality : *it) request.qualities.push_back(quality.is_number() ? quality.get<double>() : -1);
    auto max_bytes = count_member(args, "maxBytes");
    if (!max_bytes) return std::unexpected("missing maxBytes");
    request.max_bytes = *max_bytes;
    request.width = side_member(args, "width");
    request.height = side_member(args, "height");
    if (auto checked = check_picture(request.rgba.size(), request.width, request.height, request.qualities); !checked)
        return std::unexpected(checked.error());
    return request;
}

std::expected<EncodedWebp, std::string> encode_webp_ladder(std::span<const std::uint8_t> rgba, int width, int height,
                                                           std::span<const double> qualities, std::size_t max_bytes) {
    if (auto checked = check_picture(rgba.size(), width, height, qualities); !checked)
        return std::unexpected(checked.error());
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
