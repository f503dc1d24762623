/*
 * Gives a skill a repeatable tone by choosing one of two texts, hashing its UTF-16 units and
 * reducing the hash to 1 to 12. Two empty texts leave the starting hash 2166136261, which gives
 * tone 2.
 */
#include "backend/records/icon_tone.hpp"

#include "backend/text/unicode_text.hpp"

namespace orvane_lib::records {
namespace {

// The front end computes the same tone over JavaScript strings, hence UTF-16 units.
std::uint32_t fnv1a_utf16(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    const auto mix = [&hash](std::uint32_t unit) {
        hash ^= unit;
        hash *= 16777619u;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = text::next_code_point(text, pos);
        // Code points beyond 16 bits are hashed as two surrogates: U+1F600 gives v = 0xF600, hence
        // 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            mix(0xD800 + (v >> 10));
            mix(0xDC00 + (v & 0x3FF));
        } else {
            mix(c);
        }
    }
    return hash;
}

}  // namespace

std::uint8_t default_icon_tone(std::string_view primary, std::string_view fallback) {
    const std::string_view chosen = text::is_blank(primary) ? fallback : primary;
    return static_cast<std::uint8_t>(fnv1a_utf16(chosen) % 12 + 1);
}

}  // namespace orvane_lib::records
