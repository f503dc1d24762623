/*
 * Makes random version 4 UUIDs, writes them as text and parses them back. parse_uuid picks the
 * form by length, strips braces or the urn prefix, and leads each accepted form to parse_digits,
 * which alone turns digits into bytes.
 */
#include "backend/platform/uuid.hpp"

#include <random>

#include "backend/platform/random.hpp"

namespace orvane_lib::platform {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Uuid> parse_digits(std::string_view digits) {
    if (digits.size() != 32) return std::nullopt;
    Uuid id{};
    for (std::size_t i = 0; i < 16; ++i) {
        int hi = hex_value(digits[2 * i]);
        int lo = hex_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit is the high half: "7f" gives 7 * 16 + 15 = 127.
        id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return id;
}

std::optional<Uuid> parse_hyphenated(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        // A hyphen must stand at these four places and nowhere else, so a text that passes leaves
        // exactly 32 characters in digits.
        if (dash_place != (text[i] == '-')) return std::nullopt;
        if (!dash_place) digits.push_back(text[i]);
    }
    return parse_digits(digits);
}

}  // namespace

Uuid new_uuid_v4() {
    Uuid id{};
    if (!fill_random_bytes(id)) {  // no kernel randomness: the standard library's source is the fallback
        std::random_device rd;
        for (auto& b : id) b = static_cast<std::uint8_t>(rd());
    }
    // The high four bits of byte 6 hold the version, 4, and the top two bits of byte 8 the
    // variant, binary 10. If both bytes were 0xFF, they would become 0x4F and 0xBF.
    id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
    return id;
}

std::string to_canonical(const Uuid& id) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // These are byte positions: at two digits a byte, the hyphens land at characters 8, 13, 18
        // and 23, where parse_hyphenated expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[id[i] >> 4]);
        out.push_back(hex[id[i] & 0xf]);
    }
    return out;
}

std::optional<Uuid> parse_uuid(std::string_view text) {
    if (text.size() == 32) return parse_digits(text);
    if (text.size() == 36) return parse_hyphenated(text);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') return parse_hyphenated(text.substr(1, 36));
    constexpr std::string_view urn = "urn:uuid:";
    // 45 is the nine characters of the prefix plus 36; the prefix matches in lower case only.
    if (text.size() == 45 && text.substr(0, urn.size()) == urn) return parse_hyphenated(text.substr(urn.size()));
    return std::nullopt;
}

}  // namespace orvane_lib::platform
