// Owning a file descriptor: closed on every path out of a scope, handed on by moving.
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <string>
#include <system_error>

namespace orvane_lib::platform {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor (its error ignored) and takes `fd`.
    void reset(int fd = -1);
    // Closes now and reports the close error, which for a written file can be the write error.
    std::expected<void, std::error_code> close();

private:
    int fd_ = -1;
};

// Reads from the descriptor's current position to its end, retrying interrupted reads. More than
// `limit` bytes fail with EFBIG (the bytes read so far are dropped).
std::expected<std::string, std::error_code> read_all(const Fd& fd,
                                                     std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace orvane_lib::platform
