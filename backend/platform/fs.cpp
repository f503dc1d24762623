/*
 * Wraps Linux file calls as functions that return a value or an errno-based error code, and
 * compares paths purely as text. Functions that change the disk share one pattern: a StepDone at
 * the top, an announcement of the paths, then the system calls, so a registered announcer hears of
 * a change beforehand and a registered observer once it is over. Queries and sync_to_disk do
 * neither. The path helpers split text through Components and do not touch the disk. FsSteps
 * offers the changing functions as members that forward to the free ones.
 */
#include "backend/platform/fs.hpp"
#include "backend/platform/path_key.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "backend/platform/fd.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/step_observer.hpp"
#include "backend/platform/system_path.hpp"
#include "backend/platform/write_announcer.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::platform::fs {
namespace {

using platform::Fd;

// Both hooks are plain function pointers shared by all threads; null, the initial value, means
// nobody listens.
std::atomic<StepObserver> step_observer{nullptr};
std::atomic<WriteAnnouncer> write_announcer{nullptr};

// Tells the observer when the step's scope ends, on every return path.
struct StepDone {
    // Declared first in a function, the object is destroyed last: descriptors held there are
    // closed and the returned error is already built when the observer runs, so nothing it does to
    // errno can alter the result. A copy would report the step twice.
    StepDone() = default;
    StepDone(const StepDone&) = delete;
    StepDone& operator=(const StepDone&) = delete;
    ~StepDone() { step_done(); }
};

// S_ISLNK can hold only for a mode read without following links, since stat has already passed
// through the link. Sockets, pipes and devices become Other.
EntryType type_of_mode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryType::Link;
    if (S_ISDIR(mode)) return EntryType::Directory;
    if (S_ISREG(mode)) return EntryType::File;
    return EntryType::Other;
}

EntryStatus status_of(const struct stat& st) {
    const FileTime modified{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                            static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    return EntryStatus{type_of_mode(st.st_mode), static_cast<std::uint64_t>(st.st_size), modified};
}

// Resumes after short writes and interruptions until the whole block is taken; a size of 0
// succeeds without a system call. On failure the bytes already written stay in the file.
FsResult<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_errno_code());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The names in the open folder `dir` (without "." and ".."), each with whether it is a folder
// (links not followed).
FsResult<std::vector<std::pair<std::string, bool>>> list_children_at(const Fd& dir) {
    std::vector<std::pair<std::string, bool>> children;
    // closedir also closes the descriptor behind its stream, so the stream gets a duplicate and
    // dir stays usable for the deletions that follow.
    int dup_fd = ::dup(dir.get());
    if (dup_fd < 0) return std::unexpected(last_errno_code());
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(dup_fd), ::closedir);
    if (!listing) {
        // fdopendir takes the descriptor over only when it succeeds, so here the duplicate is
        // closed by hand, with errno saved first.
        auto ec = last_errno_code();
        ::close(dup_fd);
        return std::unexpected(ec);
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0) return std::unexpected(last_errno_code());
            break;
        }
        std::string_view child = entry->d_name;
        if (child == "." || child == "..") continue;
        bool is_dir = entry->d_type == DT_DIR;
        // Some file systems give no type in the listing, so it is asked for separately. If that
        // fails the entry counts as no folder, and remove_tree_at recovers when unlinkat answers
        // EISDIR.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dir.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) is_dir = S_ISDIR(st.st_mode);
        }
        children.emplace_back(std::string(child), is_dir);
    }
    return children;
}

// Deletes `name` inside the folder `dir_fd`: a real folder with its content, anything else as a
// single entry. A folder is opened with O_NOFOLLOW, so a link is never walked into.
FsResult<void> remove_tree_at(int dir_fd, const std::string& entry) {
    TRY_ASSIGN(name, system_path(entry));
    int raw = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0) {
        int error = errno;
        // The open doubles as the type test: a plain file or a link answers with one of these
        // errors and is unlinked as a single entry. Other errors, such as a missing entry, end the
        // deletion.
        if (error == ENOTDIR || error == ELOOP) {
            if (::unlinkat(dir_fd, name, 0) != 0) return std::unexpected(last_errno_code());
            return {};
        }
        return std::unexpected(errno_code(error));
    }
    // Children are addressed relative to this descriptor rather than by full path, so each nesting
    // level keeps one open until its children are gone.
    Fd dir(raw);
    // The names are read first and deleted afterwards, so deleting never disturbs the listing.
    TRY_ASSIGN(listed, list_children_at(dir));
    const auto& children = listed;
    for (const auto& [child, is_dir] : children) {
        TRY_ASSIGN(child_name, system_path(child));
        if (is_dir) {
            TRY(remove_tree_at(dir.get(), child));
        } else if (::unlinkat(dir.get(), child_name, 0) != 0) {
            // A child already gone since the listing (ENOENT) needs no deleting, so the loop
            // carries on.
            int error = errno;
            if (error == EISDIR) {  // became a folder since the listing
                TRY(remove_tree_at(dir.get(), child));
            } else if (error != ENOENT) {
                return std::unexpected(errno_code(error));
            }
        }
    }
    TRY(dir.close());
    // Only an empty folder can be removed this way, so an entry added after the listing makes the
    // call fail.
    if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) return std::unexpected(last_errno_code());
    return {};
}

// The flag decides what a dangling link gives: an error when followed, a status of type Link when
// not.
FsResult<EntryStatus> status_at(const stdfs::path& path, bool follow_link) {
    TRY_ASSIGN(name, system_path(path));
    struct stat st {};
    if ((follow_link ? ::stat(name, &st) : ::lstat(name, &st)) != 0) return std::unexpected(last_errno_code());
    return status_of(st);
}

// Joins the first count parts. The root brings its own separator: "/", "a", "b" with count 2 gives
// "/a", with count 1 "/", and with count 0 an empty path.
stdfs::path path_from_components(const std::vector<std::string>& parts, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (parts[i] == "/") {  // only ever the first component
            text.push_back('/');
            continue;
        }
        if (!text.empty() && text.back() != '/') text.push_back('/');
        text += parts[i];
    }
    return stdfs::path(text);
}

}  // namespace

std::error_code errno_code(int error_number) { return {error_number, std::generic_category()}; }
std::error_code last_errno_code() { return errno_code(errno); }

// ENOTDIR counts as missing too: below a plain file, as in a.txt/b, nothing can exist.
bool is_not_found(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

FsResult<EntryType> entry_type(const stdfs::path& path) {
    TRY_ASSIGN(name, system_path(path));
    struct stat st {};
    if (::lstat(name, &st) != 0) return std::unexpected(last_errno_code());
    return type_of_mode(st.st_mode);
}

// A failure to read the entry gives false, as in the two tests after it, so false does not prove
// that something else is there.
bool is_link(const stdfs::path& path) {
    auto type = entry_type(path);
    return type && *type == EntryType::Link;
}

bool is_directory_followed(const stdfs::path& path) {
    auto status = status_followed(path);
    return status && status->type == EntryType::Directory;
}

bool is_file_followed(const stdfs::path& path) {
    auto status = status_followed(path);
    return status && status->type == EntryType::File;
}

FsResult<EntryStatus> status_followed(const stdfs::path& path) { return status_at(path, true); }

FsResult<EntryTimes> entry_times(const stdfs::path& path) {
    TRY_ASSIGN(name, system_path(path));
    // An empty path names nothing here, never the working folder.
    if (*name == '\0') return std::unexpected(errno_code(ENOENT));
    return entry_times_at(AT_FDCWD, name);
}

// With an empty name, AT_EMPTY_PATH makes statx describe the entry behind folder_fd itself. Links
// are followed, since AT_SYMLINK_NOFOLLOW is not set.
FsResult<EntryTimes> entry_times_at(int folder_fd, const char* name) {
    const int flags = AT_STATX_SYNC_AS_STAT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    struct statx own {};
    if (::statx(folder_fd, name, flags, STATX_BTIME | STATX_MTIME, &own) != 0)
        return std::unexpected(last_errno_code());
    const auto time_of = [](const struct statx_timestamp& t) {
        return FileTime{static_cast<std::int64_t>(t.tv_sec), t.tv_nsec};
    };
    EntryTimes times;
    // statx sets a mask bit for each field it filled; where the file system records no creation
    // time, created keeps its default.
    if (own.stx_mask & STATX_BTIME) times.created = time_of(own.stx_btime);
    if (own.stx_mask & STATX_MTIME) times.modified = time_of(own.stx_mtime);
    return times;
}

FsResult<EntryStatus> status_of_entry(const stdfs::path& path) { return status_at(path, false); }

FsResult<stdfs::path> read_link(const stdfs::path& path) {
    TRY_ASSIGN(name, system_path(path));
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(name, buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(last_errno_code());
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it. A target of 255 bytes is accepted at once; one of 256 is read again
        // with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return stdfs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

FsResult<stdfs::path> canonicalize(const stdfs::path& path) {
    TRY_ASSIGN(name, system_path(path));
    // Given a null buffer, realpath allocates the result with malloc, hence std::free as the
    // deleter.
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(name, nullptr), std::free);
    if (!resolved) return std::unexpected(last_errno_code());
    return stdfs::path(resolved.get());
}

// Opens the entry and asks the kernel for its path through /proc, falling back to canonicalize
// when the open fails or the answer is unusable. O_PATH needs no read permission on the entry
// itself.
FsResult<stdfs::path> canonicalize_opened(const stdfs::path& path) {
    TRY_ASSIGN(name, system_path(path));
    const int fd = ::open(name, O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        char proc_link[40];
        std::snprintf(proc_link, sizeof proc_link, "/proc/self/fd/%d", fd);
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(proc_link, buffer, sizeof buffer);
        ::close(fd);
        // A length equal to the buffer size may mean a cut path.
        if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer && buffer[0] == '/') {
            const std::string_view resolved(buffer, static_cast<std::size_t>(length));
            // The kernel adds this suffix to an entry unlinked while open. A file really named
            // that way also goes to the fallback, which can still resolve it.
            if (!resolved.ends_with(" (deleted)")) return stdfs::path(resolved);
        }
    }
    return canonicalize(path);
}

// Only a refused path or a folder that cannot be opened is returned as an error. A failure partway
// is stored in read_error beside the entries gathered so far, so a caller must look at both.
FsResult<DirListing> list_dir(const stdfs::path& path) {
    TRY_ASSIGN(folder, system_path(path));
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder), ::closedir);
    if (!listing) return std::unexpected(last_errno_code());
    DirListing out;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0) out.read_error = last_errno_code();
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        EntryType type = EntryType::Other;
        switch (entry->d_type) {
            case DT_LNK: type = EntryType::Link; break;
            case DT_DIR: type = EntryType::Directory; break;
            case DT_REG: type = EntryType::File; break;
            case DT_UNKNOWN: {
                struct stat st {};
                if (::fstatat(::dirfd(listing.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    // An entry deleted between the listing and this query is left out, as if the
                    // folder had been read a moment later.
                    if (errno == ENOENT) continue;
                    out.read_error = last_errno_code();
                    return out;
                }
                type = type_of_mode(st.st_mode);
                break;
            }
            default: break;
        }
        out.entries.push_back(DirEntry{std::string(name), type});
    }
    return out;
}

namespace {

// The components of a path text one at a time, as views into the text: comparing paths this way
// allocates nothing, which matters where every recorded path meets every folder on disk.
class Components {
public:
    explicit Components(std::string_view text) : text_(text), root_(text.starts_with('/')) {}

    // Hands out one component per call and returns false at the end, skipping the empty pieces of
    // doubled or trailing slashes. "/a//./b/" yields "/", "a" and "b", while "./a" yields "." and
    // "a". ".." comes back unchanged, since resolving it would need the disk.
    bool next(std::string_view& piece) {
        if (root_) {
            root_ = false;
            piece = "/";
            ++count_;
            return true;
        }
        while (!done_) {
            const std::size_t slash = text_.find('/', pos_);
            const std::string_view part = text_.substr(
                pos_, slash == std::string_view::npos ? std::string_view::npos : slash - pos_);
            // A "." counts only as the very first component of a relative path ("./a" is not "a").
            const bool kept = !part.empty() && (part != "." || (pos_ == 0 && count_ == 0));
            if (slash == std::string_view::npos) done_ = true;
            else pos_ = slash + 1;
            if (kept) {
                piece = part;
                ++count_;
                return true;
            }
        }
        return false;
    }

private:
    // Only a view is held, so the text must outlive both this object and the pieces taken from it.
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t count_ = 0;
    bool root_ = false;
    bool done_ = false;
};

}  // namespace

std::vector<std::string> path_components(std::string_view text) {
    std::vector<std::string> parts;
    Components components(text);
    for (std::string_view piece; components.next(piece);) parts.emplace_back(piece);
    return parts;
}

// Gives one spelling to texts with equal components: "/a//b/" and "/a/./b" both become "/a/b". The
// reserve suffices because the key is never longer than the text.
std::string path_key(std::string_view path_text) {
    std::string key;
    key.reserve(path_text.size());
    Components components(path_text);
    for (std::string_view piece; components.next(piece);) {
        if (!key.empty() && key != "/") key += '/';
        key += piece;
    }
    return key;
}

// "/a/b" gives "/a" and "/a" gives "/", where the slash at index 0 must be kept. The root and a
// single name such as "a" both give an empty text.
std::string parent_key(std::string_view path_text) {
    std::string key = path_key(path_text);
    const auto slash = key.rfind('/');
    if (slash == std::string::npos || key == "/") return {};
    key.resize(slash == 0 ? 1 : slash);
    return key;
}

// Links are not resolved, so a link and its target differ. Both sides advance before the test, so
// a path that merely begins like the other is unequal.
bool same_path(const stdfs::path& a, const stdfs::path& b) {
    Components left(a.native()), right(b.native());
    for (;;) {
        std::string_view x, y;
        const bool more_left = left.next(x);
        const bool more_right = right.next(y);
        if (more_left != more_right) return false;
        if (!more_left) return true;
        if (x != y) return false;
    }
}

// Whole components must match: "/a/bc" does not start with "/a/b". An empty prefix matches every
// path.
bool starts_with_components(const stdfs::path& path, const stdfs::path& prefix) {
    Components whole(path.native()), head(prefix.native());
    for (std::string_view x, y; head.next(y);)
        if (!whole.next(x) || x != y) return false;
    return true;
}

// The root and an empty path have no parent and give nullopt. A single relative name such as "a"
// gives an empty path instead, which callers must treat as the working folder.
std::optional<stdfs::path> parent_of(const stdfs::path& path) {
    auto parts = path_components(path.native());
    if (parts.empty() || parts.back() == "/") return std::nullopt;
    return path_from_components(parts, parts.size() - 1);
}

// The root, "." and ".." do not name an entry within a parent, so they give nullopt.
std::optional<std::string> last_component(const stdfs::path& path) {
    auto parts = path_components(path.native());
    if (parts.empty()) return std::nullopt;
    const std::string& last = parts.back();
    if (last == "/" || last == "." || last == "..") return std::nullopt;
    return last;
}

FsResult<void> create_directories(const stdfs::path& path) {
    const StepDone done;
    if (path.empty()) return std::unexpected(errno_code(ENOENT));
    // Only a folder this call creates is announced: an existing one (the skills folder a
    // deployment lands in) stays open to outside changes. Missing parents announce themselves in
    // the call below.
    if (write_announcer.load(std::memory_order_relaxed) && !entry_type(path)) announce_write(path);
    TRY_ASSIGN(name, system_path(path));
    // mkdir is tried first and parents are made only after ENOENT. For /x/y/z with only /x
    // present, this call fails, the recursion creates /x/y, and the second mkdir creates z.
    if (::mkdir(name, 0777) == 0) return {};
    int error = errno;
    if (error == EEXIST) {
        if (is_directory_followed(path)) return {};
        return std::unexpected(errno_code(EEXIST));
    }
    if (error != ENOENT) return std::unexpected(errno_code(error));
    auto parent = parent_of(path);
    // An empty parent means a single relative name; there is nothing above it to create.
    if (!parent || parent->empty()) return std::unexpected(errno_code(error));
    TRY(fs::create_directories(*parent));
    if (::mkdir(name, 0777) == 0) return {};
    error = errno;
    // Another process may have made the folder between the two calls, which serves as well.
    if (error == EEXIST && is_directory_followed(path)) return {};
    return std::unexpected(errno_code(error));
}

FsResult<void> rename_noreplace(const stdfs::path& from, const stdfs::path& to) {
    const StepDone done;
    announce_writes(from, to);
    TRY_ASSIGN(old_name, system_path(from));
    TRY_ASSIGN(new_name, system_path(to));
    if (::renameat2(AT_FDCWD, old_name, AT_FDCWD, new_name, RENAME_NOREPLACE) == 0) return {};
    int error = errno;
    // Only answers that can mean an unsupported flag go on to the fallback; a taken name (EEXIST)
    // returns here.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return std::unexpected(errno_code(error));
    // File systems without RENAME_NOREPLACE (and the EINVAL of a folder moved into itself, which
    // the plain rename reports again): look first, then rename.
    struct stat st {};
    // lstat rather than stat, so a dangling link at the new name also counts as taken.
    if (::lstat(new_name, &st) == 0) return std::unexpected(errno_code(EEXIST));
    if (::rename(old_name, new_name) != 0) return std::unexpected(last_errno_code());
    return {};
}

FsResult<void> rename_replace(const stdfs::path& from, const stdfs::path& to) {
    const StepDone done;
    announce_writes(from, to);
    TRY_ASSIGN(old_name, system_path(from));
    TRY_ASSIGN(new_name, system_path(to));
    // rename swaps an existing file in one step, but only within a file system; across two it
    // fails with EXDEV.
    if (::rename(old_name, new_name) != 0) return std::unexpected(last_errno_code());
    return {};
}

FsResult<void> remove_entry(const stdfs::path& path) {
    const StepDone done;
    announce_write(path);
    TRY_ASSIGN(name, system_path(path));
    if (::unlink(name) != 0) return std::unexpected(last_errno_code());
    return {};
}

FsResult<void> remove_all_no_follow(const stdfs::path& path) {
    const StepDone done;
    announce_write(path);
    TRY_ASSIGN(type, entry_type(path));
    // entry_type does not follow links, so a link to a folder is removed alone and the folder
    // behind it keeps its content.
    if (type != EntryType::Directory) return remove_entry(path);
    auto name = last_component(path);
    auto parent = parent_of(path);
    if (!name || !parent) return std::unexpected(errno_code(EINVAL));
    // A bare name has an empty parent path, which open would refuse.
    const stdfs::path parent_dir = parent->empty() ? stdfs::path(".") : *parent;
    TRY_ASSIGN(parent_name, system_path(parent_dir));
    Fd parent_fd(::open(parent_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.ok()) return std::unexpected(last_errno_code());
    return remove_tree_at(parent_fd.get(), *name);
}

namespace {

constexpr std::size_t kCopyBufferSize = 256 * 1024;

// The copy buffer of the calling thread, allocated on its first copy: a buffer held in thread-local
// storage itself would be zeroed in the stack of every thread the process starts, its libraries'
// threads included.
std::uint8_t* copy_buffer() {
    static thread_local std::unique_ptr<std::uint8_t[]> buffer;
    // The memory is left uninitialised, so only the part a read has just filled may be used.
    if (!buffer) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
    return buffer.get();
}

}  // namespace

FsResult<void> copy_file(const stdfs::path& from, const stdfs::path& to) {
    const StepDone done;
    announce_write(to);
    TRY_ASSIGN(source, system_path(from));
    TRY_ASSIGN(destination, system_path(to));
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are copied.
    Fd in(::open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.ok()) return std::unexpected(last_errno_code());
    // Type, mode and times come from the open descriptor, so they describe the file being read
    // even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return std::unexpected(last_errno_code());
    if (S_ISDIR(st.st_mode)) return std::unexpected(errno_code(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(errno_code(EINVAL));
    Fd out(::open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok()) return std::unexpected(last_errno_code());
    // The kernel copies on its own where it can (no trip through user memory); file systems and
    // kernels that cannot take the read and write loop, from where the kernel copy stopped.
    bool in_kernel = true;
    off_t copied = 0;
    while (in_kernel) {
        // Null offsets advance both descriptors' own positions, which is what lets the read loop
        // take over at the right byte. One call asks for at most 1 GiB.
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30U, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        // Some file systems answer 0 at once for a file that is not empty: read it instead.
        if (n == 0 && (copied > 0 || st.st_size == 0)) break;
        if (n < 0 && errno == EINTR) continue;
        // n == 0 is tested before errno, which says nothing after a call that did not fail.
        if (n == 0 || errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF ||
            errno == EPERM) {
            in_kernel = false;
            break;
        }
        return std::unexpected(last_errno_code());
    }
    if (!in_kernel) {
        std::uint8_t* buffer = copy_buffer();
        for (;;) {
            ssize_t n = ::read(in.get(), buffer, kCopyBufferSize);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) return std::unexpected(last_errno_code());
            if (n == 0) break;
            TRY(write_all(out.get(), buffer, static_cast<std::size_t>(n)));
        }
    }
    // A newly created destination stays at 0600 while it is filled. The times must follow the
    // writes, which would otherwise set the modification time anew.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return std::unexpected(last_errno_code());
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) return std::unexpected(last_errno_code());
    return out.close();
}

FsResult<std::string> read_file(const stdfs::path& path, std::size_t limit) {
    TRY_ASSIGN(name, system_path(path));
    Fd in(::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.ok()) return std::unexpected(last_errno_code());
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return std::unexpected(last_errno_code());
    if (S_ISDIR(st.st_mode)) return std::unexpected(errno_code(EISDIR));
    // Pipes and devices are refused before any read; O_NONBLOCK kept the open from waiting for a
    // pipe's writer.
    if (!S_ISREG(st.st_mode)) return std::unexpected(errno_code(EINVAL));
    return read_all(in, limit);
}

FsResult<std::uint64_t> stream_file(const stdfs::path& path, std::span<char> buffer, bool sequential,
                                    const std::function<void(std::string_view)>& consume) {
    TRY_ASSIGN(name, system_path(path));
    Fd in(::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.ok()) return std::unexpected(last_errno_code());
    // Offset 0 with length 0 covers the whole file. This is a read-ahead hint, so its result is
    // ignored.
    if (sequential) ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return stream_open_file(in.get(), buffer, consume);
}

// Reads from the current position and leaves the descriptor open for its owner. The buffer must
// not be empty: a read of 0 bytes returns 0, which looks like the end of the file.
FsResult<std::uint64_t> stream_open_file(int fd, std::span<char> buffer,
                                         const std::function<void(std::string_view)>& consume) {
    std::uint64_t count = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_errno_code());
        if (n == 0) break;
        // The view holds only during this call, because the next read overwrites the buffer.
        consume(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        count += static_cast<std::uint64_t>(n);
    }
    return count;
}

FsResult<std::uint32_t> file_mode(const stdfs::path& path) {
    TRY_ASSIGN(name, system_path(path));
    struct stat st {};
    // stat follows links, so a link reports its target's bits. The mask drops the file type:
    // 0100755 becomes 0755.
    if (::stat(name, &st) != 0) return std::unexpected(last_errno_code());
    return static_cast<std::uint32_t>(st.st_mode & 07777);
}

FsResult<void> write_file(const stdfs::path& path, std::span<const std::uint8_t> bytes,
                          std::optional<std::uint32_t> mode) {
    const StepDone done;
    announce_write(path);
    TRY_ASSIGN(name, system_path(path));
    Fd out(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.ok()) return std::unexpected(last_errno_code());
    TRY(write_all(out.get(), bytes.data(), bytes.size()));
    // Without a mode, a new file has 0666 less the umask and an existing one keeps its bits.
    if (mode && ::fchmod(out.get(), static_cast<mode_t>(*mode & 07777)) != 0) return std::unexpected(last_errno_code());
    return out.close();
}

FsResult<void> create_symlink(const stdfs::path& target, const stdfs::path& link) {
    const StepDone done;
    announce_write(link);
    TRY_ASSIGN(stored, system_path(target));
    TRY_ASSIGN(name, system_path(link));
    // The target text is stored as given: it need not exist, and a relative one is resolved from
    // the link's folder, not the working folder.
    if (::symlink(stored, name) != 0) return std::unexpected(last_errno_code());
    return {};
}

FsResult<void> sync_to_disk(std::span<const stdfs::path> files, std::span<const stdfs::path> folders) {
    // Descriptors are held a batch at a time: all writes of a batch are started, then waited for.
    constexpr std::size_t kBatch = 256;
    const auto open_entry = [](const stdfs::path& path, int flags) -> FsResult<Fd> {
        TRY_ASSIGN(name, system_path(path));
        // A link in either list fails to open and ends the whole sync with an error.
        Fd fd(::open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags));
        if (fd.get() < 0) return std::unexpected(last_errno_code());
        return fd;
    };
    std::vector<Fd> open;
    open.reserve(std::min(files.size(), kBatch));
    for (std::size_t start = 0; start < files.size(); start += kBatch) {
        // Clearing closes the previous batch's descriptors before new ones are opened; 600 files
        // go in batches of 256, 256 and 88.
        open.clear();
        for (std::size_t i = start; i < std::min(files.size(), start + kBatch); ++i) {
            TRY_ASSIGN(fd, open_entry(files[i], 0));
            // Only a hint to start writing back; the wait below is what counts.
            (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
            open.push_back(std::move(fd));
        }
        for (const auto& fd : open)
            if (::fdatasync(fd.get()) != 0) return std::unexpected(last_errno_code());
    }
    // Folders follow the files: syncing a folder makes its names durable, and by then the listed
    // files' content has been written.
    for (const auto& folder : folders) {
        TRY_ASSIGN(fd, open_entry(folder, O_DIRECTORY));
        if (::fsync(fd.get()) != 0) return std::unexpected(last_errno_code());
    }
    return {};
}

// The fs:: prefix matters where member and free function share a name: without it the member would
// call itself without end.
FsResult<void> FsSteps::create_directories(const stdfs::path& path) const { return fs::create_directories(path); }
FsResult<void> FsSteps::rename_noreplace(const stdfs::path& from, const stdfs::path& to) const {
    return fs::rename_noreplace(from, to);
}
FsResult<void> FsSteps::rename_replace(const stdfs::path& from, const stdfs::path& to) const {
    return fs::rename_replace(from, to);
}
FsResult<void> FsSteps::remove_entry(const stdfs::path& path) const { return fs::remove_entry(path); }
FsResult<void> FsSteps::remove_all(const stdfs::path& path) const { return fs::remove_all_no_follow(path); }
FsResult<void> FsSteps::copy_file(const stdfs::path& from, const stdfs::path& to) const {
    return fs::copy_file(from, to);
}
FsResult<void> FsSteps::write_file(const stdfs::path& path, std::span<const std::uint8_t> bytes,
                                   std::optional<std::uint32_t> mode) const {
    return fs::write_file(path, bytes, mode);
}
FsResult<void> FsSteps::create_symlink(const stdfs::path& target, const stdfs::path& link) const {
    return fs::create_symlink(target, link);
}
// A link to a folder is an ordinary symbolic link here; only the error type differs from
// create_symlink.
std::expected<void, std::string> FsSteps::create_dir_symlink(const stdfs::path& target, const stdfs::path& link) const {
    TRY(fs::create_symlink(target, link));
    return {};
}
// Fails without touching the disk, so neither hook is called.
std::expected<void, std::string> FsSteps::create_junction(const stdfs::path&, const stdfs::path&) const {
    return std::unexpected(std::string(junction_unavailable_text));
}
FsResult<void> FsSteps::sync_to_disk(std::span<const stdfs::path> files, std::span<const stdfs::path> folders) const {
    return fs::sync_to_disk(files, folders);
}

// Replaces the previous observer; null turns reporting off. The observer runs on the thread that
// finished the step.
void set_step_observer(StepObserver observer) { step_observer.store(observer); }

void set_write_announcer(WriteAnnouncer announcer) { write_announcer.store(announcer); }

void announce_write(const stdfs::path& path) {
    // One load serves both the test and the call, so a hook reset to null in between cannot cause
    // a call through null.
    if (auto* announcer = write_announcer.load(std::memory_order_relaxed)) announcer({path});
}

void announce_writes(const stdfs::path& first, const stdfs::path& second) {
    // Both paths go out in a single call, so the announcer sees a rename as one event.
    if (auto* announcer = write_announcer.load(std::memory_order_relaxed)) announcer({first, second});
}

void step_done() {
    if (auto* observer = step_observer.load(std::memory_order_relaxed)) observer();
}

const FsSteps& real_fs_steps() {
    // Built on the first call, once even when threads race for it, and shared by every caller.
    static const FsSteps steps;
    return steps;
}

}  // namespace orvane_lib::platform::fs
