#include "backend/platform/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"

namespace orvane_lib::platform {
namespace {

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_os_error_text());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::expected<void, std::string> replace_file_contents(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes) {
    // A link keeps pointing where it pointed: the file it names is the one replaced.
    std::filesystem::path target = path;
    struct stat st {};
    bool exists = false;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) target = resolved;
    }
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(EISDIR));
        exists = true;
    }

    auto tmp = target.parent_path() / ("." + target.filename().string() + "." + new_uuid_text() + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_os_error_text());
    auto fail = [&](std::string error) -> std::expected<void, std::string> {
        ::unlink(tmp.c_str());
        return std::unexpected(std::move(error));
    };
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    if (auto w = write_all(fd, bytes); !w) {
        ::close(fd);
        return fail(w.error());
    }
    if (::fsync(fd) != 0) {
        auto error = last_os_error_text();
        ::close(fd);
        return fail(error);
    }
    if (::close(fd) != 0) return fail(last_os_error_text());
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(last_os_error_text());
    return {};
}

}  // namespace orvane_lib::platform
