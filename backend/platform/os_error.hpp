// Operating-system error texts in the form users see them: "{description} (os error {code})".
#pragma once

#include <string>
#include <system_error>

namespace orvane_lib::platform {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& ec);
// The text of the current errno.
std::string last_os_error_text();

}  // namespace orvane_lib::platform
