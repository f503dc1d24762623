/*
 * Fills a buffer from getrandom, looping because one call may deliver fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "backend/platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace orvane_lib::platform {

bool fill_random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) return false;
    }
    return true;
}

}  // namespace orvane_lib::platform
