/*
 * Puts whole contents under a path by way of a temporary sibling, so readers of the path see no
 * half-written file. Both public functions let write_temp_sibling write, sync and close the bytes
 * and differ in the last move: create_file_contents renames without replacing and reports a taken
 * name as false, while replace_file_contents renames over the file the path leads to. Paths are
 * announced before they are touched.
 */
#include "backend/platform/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/step_observer.hpp"
#include "backend/platform/system_path.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/platform/write_announcer.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::platform {
namespace {

// Goes on after a short write where the last one stopped; empty input succeeds without calling
// write.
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

// Writes `bytes` to a new, synced temporary sibling of `target` (a name unique to this writer) and
// returns its path; nothing is left behind on failure.
std::expected<std::string, std::string> write_temp_sibling(const std::filesystem::path& target,
                                                           std::span<const std::uint8_t> bytes,
                                                           std::optional<unsigned> mode) {
    // Sharing the target's folder keeps the later rename within one file system.
    const auto tmp = target.parent_path() / ("." + target.filename().string() + "." + new_uuid_text() + ".tmp");
    TRY_ASSIGN(tmp_name, system_path(tmp));
    fs::announce_write(tmp);
    int fd = ::open(tmp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_os_error_text());
    auto fail = [&](std::string error) -> std::expected<std::string, std::string> {
        ::unlink(tmp_name);
        return std::unexpected(std::move(error));
    };
    // Without a mode the file keeps 0666 less the umask; fchmod sets its bits regardless of the
    // umask.
    if (mode) (void)::fchmod(fd, *mode);
    if (auto w = write_all(fd, bytes); !w) {
        ::close(fd);
        return fail(w.error());
    }
    if (::fsync(fd) != 0) {
        // The text is taken before close, which may overwrite errno.
        auto error = last_os_error_text();
        ::close(fd);
        return fail(error);
    }
    if (::close(fd) != 0) return fail(last_os_error_text());
    return std::string(tmp_name);
}

}  // namespace

std::expected<bool, std::string> create_file_contents(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes) {
    // A path that system_path refuses ends the call before a temporary file exists.
    TRY(system_path(path));
    auto tmp = write_temp_sibling(path, bytes, std::nullopt);
    // The temporary file is a step of its own: a stop right after it leaves the file behind.
    fs::step_done();
    if (!tmp) return std::unexpected(tmp.error());
    const auto moved = fs::rename_noreplace(*tmp, path);
    if (moved) return true;
    ::unlink(tmp->c_str());
    // Finding the name taken is an expected outcome, so it is a value and not an error.
    if (moved.error().value() == EEXIST) return false;
    return std::unexpected(os_error_text(moved.error()));
}

std::expected<void, std::string> replace_file_contents(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes) {
    TRY_ASSIGN(name, system_path(path));
    // A link keeps pointing where it pointed: the file it names is the one replaced.
    std::filesystem::path target = path;
    struct stat st {};
    bool exists = false;
    if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        // realpath follows the whole chain of links, so the temporary file lies beside the real
        // file and the rename leaves the links alone.
        if (::realpath(name, resolved)) target = resolved;
    }
    TRY_ASSIGN(target_name, system_path(target));
    if (::stat(target_name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(EISDIR));
        exists = true;
    }

    // An existing file passes on its permission bits: st_mode 0100640 masked with 07777 gives
    // 0640. A new file passes none.
    TRY_ASSIGN(tmp,
               write_temp_sibling(target, bytes, exists ? std::optional<unsigned>(st.st_mode & 07777) : std::nullopt));
    fs::announce_write(target);
    const int renamed = ::rename(tmp.c_str(), target_name);
    fs::step_done();
    if (renamed != 0) {
        auto error = last_os_error_text();
        ::unlink(tmp.c_str());
        return std::unexpected(error);
    }
    return {};
}

}  // namespace orvane_lib::platform
