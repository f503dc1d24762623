/*
 * Wraps a std::error_code as an Error, keeping its number only for the two standard categories,
 * where it is an errno value.
 */
#include "backend/text/error.hpp"

#include "backend/platform/os_error.hpp"

namespace orvane_lib {

Error to_error(const std::error_code& ec) {
    const bool system = ec.category() == std::system_category() || ec.category() == std::generic_category();
    return {Error::Kind::Os, system ? std::optional<int>(ec.value()) : std::nullopt, platform::os_error_text(ec)};
}

}  // namespace orvane_lib
