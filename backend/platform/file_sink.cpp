/*
 * Truncates or creates the file in create, so old content is gone before the first write; later
 * writes follow one another until close reports any late error.
 */
#include "backend/platform/file_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvane_lib::platform {

std::expected<FileSink, std::error_code> FileSink::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return FileSink(Fd(fd));
}

std::expected<void, std::error_code> FileSink::write(std::string_view bytes) {
    // A short write removes only the accepted prefix; the next round sends the rest.
    while (!bytes.empty()) {
        const ::ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::generic_category()));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace orvane_lib::platform
