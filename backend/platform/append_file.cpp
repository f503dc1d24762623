/*
 * Appends bytes to a file through a descriptor opened for this call alone, and tells a failed open
 * from a failure after it. Empty input still creates the file.
 */
#include "backend/platform/append_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "backend/platform/fd.hpp"
#include "backend/platform/os_error.hpp"

namespace orvane_lib::platform {

std::expected<void, AppendError> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_APPEND makes the kernel place each write at the current end, even when another process has
    // appended meanwhile.
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
    if (!fd.ok()) return std::unexpected(AppendError{AppendError::Stage::Open, last_os_error_text()});
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(AppendError{AppendError::Stage::Write, last_os_error_text()});
        if (n == 0) return std::unexpected(AppendError{AppendError::Stage::Write, "failed to write whole buffer"});
        // A write may take only part: if 60 of 100 bytes go out, the next turn sends 40 from
        // offset 60. Bytes already written stay in the file when a later turn fails.
        done += static_cast<std::size_t>(n);
    }
    // Closed explicitly because some file systems report a failed write only at close.
    if (auto closed = fd.close(); !closed)
        return std::unexpected(AppendError{AppendError::Stage::Write, os_error_text(closed.error())});
    return {};
}

}  // namespace orvane_lib::platform
