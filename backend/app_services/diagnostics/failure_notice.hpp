// Cleaning the title and message of the critical-failure notification: a text that names a
// credential is replaced whole, any other is cut to a few characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane_lib::app_services {

inline constexpr std::size_t kNoticeTitleLimit = 60;
inline constexpr std::size_t kNoticeMessageLimit = 180;
inline constexpr std::string_view kRedactedFailureText = "操作失败，详细信息已脱敏";

// The replacement sentence when the text (ASCII-lower-cased, all of it) holds a credential word;
// otherwise its first `limit` characters (Unicode scalars) without white space at either end.
std::string redact_failure_text(std::string_view text, std::size_t limit);

}  // namespace orvane_lib::app_services
