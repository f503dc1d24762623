// UTF-8 checks for texts that arrive from outside (command names from a URL path or a command
// line) and must be shown or compared as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace desktop {

bool is_valid_utf8(std::string_view text);

// The text with one U+FFFD for each ill-formed sequence (the longest start of a sequence that
// could still have become valid, or else a single byte); valid text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a code point (the caller has ruled out surrogates and values past
// U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace desktop
