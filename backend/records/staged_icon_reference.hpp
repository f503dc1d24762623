// The "local:" reference of an icon or cover whose bytes are staged in the database until they
// are uploaded.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace orvane_lib::records {

inline constexpr std::string_view kStagedIconPrefix = "local:";

// The 64 hexadecimal digits of `reference` as written (either case), or
// "非法的暂存图标引用: {reference}" unless it is exactly "local:" followed by 64 hex digits.
std::expected<std::string, std::string> check_staged_icon_reference(std::string_view reference);

}  // namespace orvane_lib::records
