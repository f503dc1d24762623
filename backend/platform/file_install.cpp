/*
 * Creates files that must not exist yet, and swaps a finished copy in over an existing target. A
 * NewFile goes through create, any number of writes, then sync_and_close; it never unlinks its
 * file, so one left incomplete by an error stays on disk. install_file_over does not use NewFile:
 * it runs its own read and write loop into a temporary sibling, which it removes when a later step
 * fails.
 */
#include "backend/platform/file_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "backend/platform/fd.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/step_observer.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/platform/write_announcer.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::platform {

std::expected<NewFile, std::string> NewFile::create(const std::filesystem::path& path) {
    // O_EXCL makes an existing entry, even a dangling link, an error instead of something to write
    // into.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(last_os_error_text());
    return NewFile(fd);
}

std::expected<void, std::string> NewFile::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(last_os_error_text());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, std::string> NewFile::sync_and_close() {
    if (::fsync(fd_.get()) != 0) return std::unexpected(last_os_error_text());
    TRY(fd_.close());
    return {};
}

std::expected<void, std::string> install_file_over(const std::filesystem::path& source,
                                                   const std::filesystem::path& target, std::uint32_t mode) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.ok()) return std::unexpected(last_os_error_text());
    auto temp = target;
    temp += ".update-" + new_uuid_text() + ".part";
    fs::announce_writes(temp, target);
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.ok()) return std::unexpected(last_os_error_text());
    // The text is a parameter, so it is built from errno before closing and unlinking can change
    // errno.
    auto fail = [&](std::string text) {
        out.reset();
        ::unlink(temp.c_str());
        return std::unexpected(std::move(text));
    };
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(last_os_error_text());
        if (n == 0) break;
        // write may take less than asked: of 1048576 bytes read, 1000000 may go first and the
        // other 48576 in the next round.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return fail(last_os_error_text());
            done += w;
        }
    }
    // The mode is set before the rename, so the target's name never shows the temporary 0600.
    // fchmod is not cut by the umask.
    if (::fchmod(out.get(), static_cast<mode_t>(mode)) != 0 || ::fsync(out.get()) != 0)
        return fail(last_os_error_text());
    if (auto closed = out.close(); !closed) return fail(os_error_text(closed.error()));
    const int renamed = ::rename(temp.c_str(), target.c_str());
    fs::step_done();
    if (renamed != 0) return fail(last_os_error_text());
    return {};
}

}  // namespace orvane_lib::platform
