/*
 * Closes and replaces owned descriptors, and reads a descriptor to its end under a size limit,
 * reporting failures as errno codes.
 */
#include "backend/platform/fd.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace orvane_lib::platform {

void Fd::reset(int fd) {
    // Resetting to the descriptor already held must not close it.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

std::expected<void, std::error_code> Fd::close() {
    int fd = release();
    if (fd < 0) return std::unexpected(std::error_code(EBADF, std::generic_category()));
    // Not retried on EINTR: Linux has freed the number by then, and another thread may already own
    // it.
    if (::close(fd) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
}

std::expected<std::string, std::error_code> read_all(const Fd& fd, std::size_t limit) {
    std::string bytes;
    // Left uninitialised: only what read() filled is used, and clearing it cost more than reading
    // a small file.
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {  // a non-blocking descriptor: wait until there is more
            pollfd ready{fd.get(), POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return std::unexpected(std::error_code(errno, std::generic_category()));
            continue;
        }
        if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
        if (n == 0) return bytes;
        // bytes.size() never exceeds `limit`, so the subtraction cannot wrap. With a limit of 10
        // and 8 bytes held, 2 more pass and 3 give EFBIG.
        if (static_cast<std::size_t>(n) > limit - bytes.size())
            return std::unexpected(std::error_code(EFBIG, std::generic_category()));
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace orvane_lib::platform
