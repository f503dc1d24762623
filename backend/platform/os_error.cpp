/*
 * Joins strerror's description with the number, taking a std::error_code's value as an errno only
 * for the system and generic categories.
 */
#include "backend/platform/os_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace orvane_lib::platform {

std::string os_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error_text(ec.value());
    // Values of other categories are not errno numbers.
    return ec.message();
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace orvane_lib::platform
