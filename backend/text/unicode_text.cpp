#include "backend/text/unicode_text.hpp"

#include <cstdint>
#include <cstring>

namespace orvane_lib::text {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return 0xFFFD;
    }
    if (pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        value = (value << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if (value < minimum || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        ++pos;
        return 0xFFFD;
    }
    pos += length;
    return value;
}

std::string_view trim_white_space(std::string_view text) {
    // A byte below 0x80 is always a code point of its own, valid text or not, so ASCII is judged
    // byte by byte and only other bytes are decoded.
    const auto ascii_blank = [](unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto lead = static_cast<unsigned char>(text[begin]);
        if (lead < 0x80) {
            if (!ascii_blank(lead)) break;
            ++begin;
            continue;
        }
        std::size_t next = begin;
        if (!is_unicode_white_space(next_code_point(text, next))) break;
        begin = next;
    }
    std::size_t tail = text.size();
    while (tail > begin) {
        const auto last = static_cast<unsigned char>(text[tail - 1]);
        if (last >= 0x80) break;
        if (!ascii_blank(last)) return text.substr(begin, tail - begin);
        --tail;
    }
    // The text up to `tail` ends in a byte that needs decoding: walk forward once more to find
    // where the last non-blank code point ends; decoding backwards would need its own validation
    // rules. No code point reaches past `tail`, since the bytes after it are ASCII.
    const std::string_view head = text.substr(0, tail);
    std::size_t end = begin;
    std::size_t pos = begin;
    while (pos < head.size()) {
        const char32_t c = next_code_point(head, pos);
        if (!is_unicode_white_space(c)) end = pos;
    }
    return text.substr(begin, end - begin);
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(text, pos);
        if (c == 0xFFFD && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

}  // namespace orvane_lib::text
