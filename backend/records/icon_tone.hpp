// The colour tone (1 to 12) of the placeholder tile of a skill without an icon, when none was
// chosen: every way into the library derives it the same way, so a skill keeps its colour
// whichever road brought it in.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane_lib::records {

// 32-bit FNV-1a over the UTF-16 code units of `primary` (or of `fallback` when `primary` is empty
// or blank; the chosen text is hashed untrimmed), then modulo 12 plus 1.
std::uint8_t default_icon_tone(std::string_view primary, std::string_view fallback);

}  // namespace orvane_lib::records
