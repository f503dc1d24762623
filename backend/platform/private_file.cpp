/*
 * Puts the bytes into a fresh temporary file, then gives it the target's name in one rename. Both
 * public functions share write_temp and differ in that last move: one replaces what is there, the
 * other refuses to. Each announces its paths before the first file is created.
 */
#include "backend/platform/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backend/platform/fd.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/step_observer.hpp"
#include "backend/platform/system_path.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/platform/write_announcer.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::platform {
namespace {

// A write that moves no byte would otherwise loop for ever.
std::expected<void, std::string> write_every_byte(int fd, std::span<const std::uint8_t> bytes) {
    // A write may take fewer bytes than asked: if the first of 10000 takes 4096, the next starts
    // at offset 4096 with 5904 left. Empty input skips the loop and leaves an empty file.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_os_error_text());
        if (n == 0) return std::unexpected(os_error_text(EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The temporary file written and synced; it is removed again when anything fails.
std::expected<void, std::string> write_temp(const char* temp, std::span<const std::uint8_t> bytes) {
    Fd fd(::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    // No unlink here: with O_EXCL a name already in use fails the open, and that file is not ours
    // to remove.
    if (!fd.ok()) return std::unexpected(last_os_error_text());
    // The error text is built as the argument, before the close and unlink in here can change
    // errno.
    auto fail = [&](std::string error) -> std::expected<void, std::string> {
        fd.reset();
        ::unlink(temp);
        return std::unexpected(std::move(error));
    };
    // The creation mode is cut by the umask; a private file must not be wider than 0600 either.
    if (::fchmod(fd.get(), 0600) != 0) return fail(last_os_error_text());
    if (auto written = write_every_byte(fd.get(), bytes); !written) return fail(written.error());
    if (::fsync(fd.get()) != 0) return fail(last_os_error_text());
    // Closed by hand because close can still report a failed write, which must stop the rename.
    if (auto closed = fd.close(); !closed) {
        ::unlink(temp);
        return std::unexpected(os_error_text(closed.error()));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> replace_private_file(const std::filesystem::path& target,
                                                      const std::filesystem::path& temp,
                                                      std::span<const std::uint8_t> bytes) {
    // Both names are checked first, so an unusable path fails before anything is announced or
    // created.
    TRY_ASSIGN(target_name, system_path(target));
    TRY_ASSIGN(temp_name, system_path(temp));
    fs::announce_writes(temp, target);
    TRY(write_temp(temp_name, bytes));
    const int renamed = ::rename(temp_name, target_name);
    fs::step_done();
    if (renamed != 0) {
        // Taken before unlink, which may overwrite errno.
        auto error = last_os_error_text();
        ::unlink(temp_name);
        return std::unexpected(std::move(error));
    }
    return {};
}

std::expected<bool, std::string> create_private_file(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes) {
    // For /a/key this gives /a/.key.tmp- and a new UUID: the same folder, so that the rename need
    // not cross file systems, and a separate name for each writer.
    const auto temp = target.parent_path() / ("." + target.filename().string() + ".tmp-" + new_uuid_text());
    TRY_ASSIGN(temp_name, system_path(temp));
    fs::announce_write(temp);
    TRY(write_temp(temp_name, bytes));
    const auto moved = fs::rename_noreplace(temp, target);
    if (moved) return true;
    ::unlink(temp_name);
    // Losing the race is an ordinary answer, not an error.
    if (moved.error().value() == EEXIST) return false;
    return std::unexpected(os_error_text(moved.error()));
}

}  // namespace orvane_lib::platform
