#include "backend/platform/data_folder_lock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace orvane_lib::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// flock, retried when a signal interrupts the wait.
int lock(int fd, int operation) {
    int rc;
    do rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

std::expected<DataFolderLock, std::error_code> DataFolderLock::take(const std::filesystem::path& folder) {
    const auto file = folder / data_folder_lock_file_name;
    Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.ok()) return std::unexpected(last_error());
    if (lock(fd.get(), LOCK_EX | LOCK_NB) == 0) return DataFolderLock(std::move(fd), true);
    if (errno != EWOULDBLOCK) return std::unexpected(last_error());
    if (lock(fd.get(), LOCK_SH) != 0) return std::unexpected(last_error());
    return DataFolderLock(std::move(fd), false);
}

std::expected<void, std::error_code> DataFolderLock::share() {
    if (!sole_) return {};
    // Not atomic: another start may take the lock exclusively in between. It then finds nothing
    // of this process half-done (its work starts only after this returns) and the wait below
    // lasts until its clean-ups end.
    if (lock(fd_.get(), LOCK_SH) != 0) return std::unexpected(last_error());
    sole_ = false;
    return {};
}

}  // namespace orvane_lib::platform
