// Small Unicode helpers over UTF-8 texts: white-space trimming by the Unicode White_Space
// property, code-point decoding, and the lossy repair of invalid byte sequences.
#pragma once

#include <string>
#include <string_view>

#include "desktop/utf8.hpp"

namespace orvane_lib::text {

// True for the code points that carry the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// True when nothing but Unicode white space is left (the empty text included).
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// Decodes the next code point at `pos` and advances it; a byte that does not start a valid UTF-8
// sequence decodes as U+FFFD and is consumed alone.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
using desktop::is_valid_utf8;

}  // namespace orvane_lib::text
