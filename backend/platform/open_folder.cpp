/*
 * Lists folders, examines their entries and reads files through open descriptors. A walk gets an
 * OpenFolder from open or open_if_canonical, calls read_entries until it returns false, and passes
 * the names it is handed to status_of, open_file or followed_status_of of the same object while
 * the visitor is still running. read_file_beneath is a separate path: it splits the relative text,
 * opens the file with one openat2 call or else component by component, and checks type and size on
 * the resulting descriptor before it reads. System failures come back as values that carry the
 * errno.
 */
#include "backend/platform/open_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>

#include "backend/platform/fd.hpp"
#include "backend/platform/system_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::platform {
namespace {

using fs::EntryStatus;
using fs::EntryType;
using fs::FsResult;
using fs::last_errno_code;

// Both the allocation in ListingBuffer and the length given to getdents64 use this value; a larger
// length there would let the kernel write past the buffer.
constexpr std::size_t kListingBufferSize = 32768;

// The type is read from st_mode, so it describes a link itself when the caller's stat did not
// follow it, and the link's target when it did. Pipes, devices and sockets stay Other.
EntryStatus status_from(const struct stat& st) {
    EntryType type = EntryType::Other;
    if (S_ISLNK(st.st_mode)) type = EntryType::Link;
    else if (S_ISDIR(st.st_mode)) type = EntryType::Directory;
    else if (S_ISREG(st.st_mode)) type = EntryType::File;
    return EntryStatus{
        type, static_cast<std::uint64_t>(st.st_size),
        fs::FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}};
}

std::optional<EntryType> listed_type(unsigned char d_type) {
    switch (d_type) {
        case DT_REG: return EntryType::File;
        case DT_DIR: return EntryType::Directory;
        case DT_LNK: return EntryType::Link;
        // Some file systems do not record the type in the listing. An empty result tells the
        // visitor to ask with status_of, which is different from Other, a type that is known.
        case DT_UNKNOWN: return std::nullopt;
        default: return EntryType::Other;
    }
}

// The calling thread's listing buffer. A listing started while another one of the same thread is
// handing out names (which the visitor contract forbids) gets a buffer of its own instead of
// overwriting names still in use.
class ListingBuffer {
public:
    // The first live instance on a thread borrows the thread's buffer and marks it taken; a nested
    // one allocates its own and leaves in_use_ null, so its destructor does not free the outer
    // one's claim.
    ListingBuffer() {
        thread_local std::unique_ptr<char[]> shared;
        thread_local bool in_use = false;
        if (in_use) {
            own_ = std::make_unique<char[]>(kListingBufferSize);
            data_ = own_.get();
            return;
        }
        // Allocated on the thread's first listing and kept for later ones. The flag is set after
        // this, so an allocation that throws does not leave the buffer marked as taken.
        if (!shared) shared = std::make_unique<char[]>(kListingBufferSize);
        data_ = shared.get();
        in_use_ = &in_use;
        in_use = true;
    }
    // Runs also when a visitor throws, so the next listing of the thread gets the shared buffer
    // again.
    ~ListingBuffer() {
        if (in_use_) *in_use_ = false;
    }
    // A copy would clear the flag a second time, possibly while another listing holds the buffer.
    ListingBuffer(const ListingBuffer&) = delete;
    ListingBuffer& operator=(const ListingBuffer&) = delete;
    char* data() const { return data_; }

private:
    std::unique_ptr<char[]> own_;
    char* data_ = nullptr;
    // Points at the thread's flag when the shared buffer is borrowed; null when own_ holds the
    // memory.
    bool* in_use_ = nullptr;
};

std::unexpected<BeneathError> beneath_error(BeneathFailure failure, std::error_code error = {}) {
    return std::unexpected(BeneathError{failure, error});
}

// An open failure, judged: a link on the way (ELOOP), a step out of the folder (EXDEV) and a
// socket (ENXIO, which cannot be opened for reading) are not plain open failures.
BeneathError judged_open_failure(int error) {
    // The error code stays empty here and for ENXIO, because the failure kind already says what
    // happened; for other errors the errno is kept.
    if (error == ELOOP || error == EXDEV) return {BeneathFailure::LinkOrOutside, {}};
    if (error == ENXIO) return {BeneathFailure::NotRegular, {}};
    return {BeneathFailure::Open, fs::errno_code(error)};
}

// O_NONBLOCK keeps the open of a pipe without a writer from hanging, and O_NOCTTY keeps a terminal
// from becoming the controlling one. Both matter because the type is checked only after the open.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// One openat2 call; ENOSYS (and what a filter answers for an unknown call) means "take the other
// road". RESOLVE_BENEATH follows links but fails with EXDEV for one that leaves the folder (an
// absolute link, or ".." above it); it fails with EAGAIN when a rename raced the lookup: that is
// tried again.
std::optional<std::expected<int, int>> open_with_openat2(int folder, const std::string& relative) {
    auto checked = system_path(relative);
    if (!checked) return std::expected<int, int>(std::unexpected(EINVAL));
    const char* name = *checked;
    struct open_how how {};
    how.flags = kReadFlags;
    // RESOLVE_NO_MAGICLINKS also refuses the kernel's special links, such as those in
    // /proc/self/fd, which jump straight to an object instead of walking a path.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // The retries are bounded so that constant renaming cannot hold the caller here. After 16
    // interrupted or raced attempts the result is EAGAIN, which judged_open_failure turns into a
    // plain Open failure.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folder, name, &how, sizeof how);
        if (fd >= 0) return std::expected<int, int>(static_cast<int>(fd));
        const int error = errno;
        if (error == EAGAIN || error == EINTR) continue;
        if (error == ENOSYS || error == EPERM || error == E2BIG) return std::nullopt;
        return std::expected<int, int>(std::unexpected(error));
    }
    return std::expected<int, int>(std::unexpected(EAGAIN));
}

// As many links as the kernel follows in one lookup before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

// The folders opened on the way down, deepest last; closed together.
class FolderChain {
public:
    // The top folder is borrowed: the destructor closes what was pushed but not this descriptor,
    // which the caller keeps owning.
    explicit FolderChain(int top) : top_(top) {}
    ~FolderChain() {
        for (int fd : fds_) ::close(fd);
    }
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;
    // The folder against which the next component is looked up: the deepest one pushed, or the top
    // one while nothing is pushed.
    int at() const { return fds_.empty() ? top_ : fds_.back(); }
    // Takes ownership of the descriptor; pop or the destructor closes it.
    void push(int fd) { fds_.push_back(fd); }
    // False when ".." would climb above the top folder.
    bool pop() {
        if (fds_.empty()) return false;
        ::close(fds_.back());
        fds_.pop_back();
        return true;
    }

private:
    int top_;
    std::vector<int> fds_;
};

// Splits a link's target and puts its parts ahead of what is still to be walked. With "c" pending,
// the target "../x" leaves "..", "x", "c". Doubled or trailing slashes give empty parts, which the
// walk skips.
void push_front_parts(std::deque<std::string>& pending, std::string_view text) {
    std::vector<std::string> parts;
    // The condition is <= so that the text after a final slash is also taken as a part: "x/" gives
    // "x" and an empty part, then start passes the size and the loop ends.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        parts.emplace_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

// The same one component at a time, keeping the folders on the way open: each entry is opened as
// a path descriptor without following it and looked at through it. A link is read and its target
// walked in its place (an absolute one refused); ".." goes back to the folder above, never above
// the top one. The file itself is opened with O_NOFOLLOW, so an entry swapped for a link after it
// was looked at is refused.
std::expected<int, BeneathError> open_step_by_step(int folder, const std::vector<std::string>& parts) {
    // Every return below, success included, closes the folders opened on the way; the file's
    // descriptor is not in the chain and survives.
    FolderChain chain(folder);
    std::deque<std::string> pending(parts.begin(), parts.end());
    int hops = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        // A ".." can only come from a link's target here, as read_file_beneath refuses it in the
        // caller's text. Going back means dropping the deepest held descriptor, so a folder moved
        // meanwhile cannot change where it leads.
        if (part == "..") {
            if (!chain.pop()) return std::unexpected(BeneathError{BeneathFailure::LinkOrOutside, {}});
            continue;
        }
        auto checked = system_path(part);
        if (!checked) return std::unexpected(BeneathError{BeneathFailure::Open, checked.error()});
        Fd entry(::openat(chain.at(), *checked, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0) return std::unexpected(judged_open_failure(errno));
        struct stat st {};
        if (::fstat(entry.get(), &st) != 0)
            return std::unexpected(BeneathError{BeneathFailure::Open, last_errno_code()});
        if (S_ISLNK(st.st_mode)) {
            // Counts links over the whole walk, not per component, so two links that point at each
            // other end here at the 41st.
            if (++hops > kMaxLinkHops) return std::unexpected(BeneathError{BeneathFailure::LinkOrOutside, {}});
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(entry.get(), "", target, sizeof target);
            if (length < 0) return std::unexpected(BeneathError{BeneathFailure::Open, last_errno_code()});
            // readlinkat cuts a long target off without an error, so a completely filled buffer is
            // taken as a truncated one.
            if (static_cast<std::size_t>(length) >= sizeof target)
                return std::unexpected(BeneathError{BeneathFailure::Open, fs::errno_code(ENAMETOOLONG)});
            const std::string_view text(target, static_cast<std::size_t>(length));
            if (text.empty()) return std::unexpected(BeneathError{BeneathFailure::Open, fs::errno_code(ENOENT)});
            if (text.front() == '/') return std::unexpected(BeneathError{BeneathFailure::LinkOrOutside, {}});
            push_front_parts(pending, text);
            continue;
        }
        // Empty and "." parts do not make a component an inner one: with only "" left pending,
        // this one is still the last. A pending ".." does, since it needs this entry as a folder.
        const bool last = std::none_of(pending.begin(), pending.end(),
                                       [](const std::string& p) { return !p.empty() && p != "."; });
        if (last) {
            // The descriptor in entry was opened with O_PATH and cannot be read from, so the name
            // is opened a second time. A folder may be opened here too; read_file_beneath then
            // reports it as NotRegular.
            const int fd = ::openat(chain.at(), *checked, kReadFlags | O_NOFOLLOW);
            if (fd < 0) return std::unexpected(judged_open_failure(errno));
            return fd;
        }
        if (!S_ISDIR(st.st_mode)) return std::unexpected(BeneathError{BeneathFailure::Open, fs::errno_code(ENOTDIR)});
        // The very descriptor that was examined becomes the next folder, so there is no second
        // lookup by name that could find something else.
        chain.push(entry.release());
    }
    // Every part was used up on folders (a link to a folder, or a trailing ".."): no file is named.
    return std::unexpected(BeneathError{BeneathFailure::NotRegular, {}});
}

}  // namespace

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// The folder held so far is closed first. Without the self-assignment test the object would close
// its own descriptor and then keep its number, which the system may soon give to another file.
OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FsResult<OpenFolder> OpenFolder::open(const std::filesystem::path& path) {
    TRY_ASSIGN(name, system_path(path));
    // Opened for reading, not with O_PATH, because read_entries needs a descriptor that getdents64
    // accepts. O_DIRECTORY makes anything else fail with ENOTDIR.
    const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_errno_code());
    return OpenFolder(fd);
}

std::optional<OpenFolder> OpenFolder::open_if_canonical(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // The spelling is checked here because the kernel would accept these forms without complaint.
    // "/" alone is turned down too, being shorter than two characters, and so is "/a/".
    if (text.size() < 2 || text.front() != '/' || text.back() == '/') return std::nullopt;
    if (text.find("//") != std::string::npos) return std::nullopt;
    // Looks at the part after each slash. For "/a/.." the first round sees "a", the second starts
    // at index 2, sees ".." and gives up.
    for (std::size_t at = 0; at != std::string::npos; at = text.find('/', at + 1)) {
        const std::string_view part = std::string_view(text).substr(at + 1, text.find('/', at + 1) - at - 1);
        if (part == "." || part == "..") return std::nullopt;
    }
    auto checked = system_path(path);
    if (!checked) return std::nullopt;
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // A link at any component, not just the last, fails the lookup, so a success proves that the
    // text is the path without links.
    how.resolve = RESOLVE_NO_SYMLINKS;
    // A raced or interrupted lookup is tried up to four times. Other errors, a missing openat2
    // among them, end the loop at once and give the empty result.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, *checked, &how, sizeof how);
        if (fd >= 0) return OpenFolder(static_cast<int>(fd));
        if (errno != EAGAIN && errno != EINTR) break;
    }
    return std::nullopt;
}

FsResult<OpenFolder> OpenFolder::open_subfolder(const std::string& name) const {
    TRY_ASSIGN(checked, system_path(name));
    // O_NOFOLLOW covers the last component only, so name is expected to be a single entry name,
    // not a path with several parts.
    const int fd = ::openat(fd_, checked, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(last_errno_code());
    return OpenFolder(fd);
}

// name_ points into the listing buffer, so this and the other methods taking a ListedName must be
// called before the visitor returns. The name is looked up in this folder, hence it must come from
// this folder's listing.
FsResult<EntryStatus> OpenFolder::status_of(const ListedName& name) const {
    struct stat st {};
    if (::fstatat(fd_, name.name_, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_errno_code());
    return status_from(st);
}

FsResult<OpenFolder::OpenedFile> OpenFolder::open_file(const ListedName& name) const {
    // The flags keep the open from blocking on a pipe or following a link; what was really opened
    // is decided by the fstat below, not by the type the listing gave.
    Fd fd(::openat(fd_, name.name_, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.ok()) return std::unexpected(last_errno_code());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_errno_code());
    if (!S_ISREG(st.st_mode)) return std::unexpected(fs::errno_code(EINVAL));
    return OpenedFile{std::move(fd), status_from(st)};
}

// A link whose target is missing fails here with ENOENT, while status_of still describes the link.
FsResult<EntryStatus> OpenFolder::followed_status_of(const ListedName& name) const {
    struct stat st {};
    if (::fstatat(fd_, name.name_, &st, 0) != 0) return std::unexpected(last_errno_code());
    return status_from(st);
}

FsResult<EntryStatus> OpenFolder::followed_status_at(const std::string& relative) const {
    TRY_ASSIGN(checked, system_path(relative));
    struct stat st {};
    if (::fstatat(fd_, checked, &st, 0) != 0) return std::unexpected(last_errno_code());
    return status_from(st);
}

FsResult<fs::EntryTimes> OpenFolder::own_times() const { return fs::entry_times_at(fd_, ""); }

FsResult<std::string> OpenFolder::canonical_path(const std::filesystem::path& opened_as) const {
    char proc_link[40];
    // The fixed part and the longest int take 26 bytes with the terminator, so 40 are enough.
    std::snprintf(proc_link, sizeof proc_link, "/proc/self/fd/%d", fd_);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(proc_link, buffer, sizeof buffer);
    // readlink adds no terminator and cuts long names silently: a full buffer counts as truncated.
    // A name that does not start with a slash is no absolute path and is not used either.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer && buffer[0] == '/') {
        const std::string_view name(buffer, static_cast<std::size_t>(length));
        // The kernel appends this suffix when the folder has been removed. A folder whose real
        // name ends this way also takes the road below, which resolves the path it was opened by.
        if (!name.ends_with(" (deleted)")) return std::string(name);
    }
    TRY_ASSIGN(resolved, fs::canonicalize(opened_as));
    return resolved.native();
}

// The position in the listing is kept by the kernel with the descriptor, so each call goes on
// where the last one ended. A true result may come without any visit, when a batch held just "."
// and "..".
FsResult<bool> OpenFolder::read_entries(const Visitor& visit) {
    const ListingBuffer buffer;
    const ssize_t filled = ::getdents64(fd_, buffer.data(), kListingBufferSize);
    if (filled < 0) return std::unexpected(last_errno_code());
    if (filled == 0) return false;
    for (ssize_t offset = 0; offset < filled;) {
        const auto* item = reinterpret_cast<const struct dirent64*>(buffer.data() + offset);
        // Records differ in length, so the step comes from the record itself. It is taken before
        // the skip below, which would otherwise loop on "." forever.
        offset += item->d_reclen;
        const std::string_view name(item->d_name);
        if (name == "." || name == "..") continue;
        visit(ListedName(item->d_name, name.size()), listed_type(item->d_type));
    }
    return true;
}

std::expected<std::vector<std::uint8_t>, BeneathError> read_file_beneath(const std::filesystem::path& folder,
                                                                         std::string_view relative,
                                                                         std::uint64_t max_size, BeneathMethod method) {
    if (auto checked = refuse_nul(relative); !checked) return beneath_error(BeneathFailure::Open, checked.error());
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        const std::string_view part = relative.substr(start, slash - start);
        // Refused in the caller's text even where it would stay inside, as in "a/../b"; in a
        // link's target it is allowed as long as it does not climb above the folder.
        if (part == "..") return beneath_error(BeneathFailure::LinkOrOutside);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = slash + 1;
    }
    auto root = system_path(folder);
    if (!root) return beneath_error(BeneathFailure::Open, root.error());
    // Opened before the test for an empty path, so a missing folder is reported as Open even when
    // relative is just ".".
    Fd folder_fd(::open(*root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.get() < 0) return beneath_error(BeneathFailure::Open, last_errno_code());
    // No part left names the folder itself, which is no file.
    if (parts.empty()) return beneath_error(BeneathFailure::NotRegular);

    // Left empty for StepByStep and when openat2 cannot be used; both cases lead to the component
    // walk. An error held inside it is final and is not tried again the other way.
    std::optional<std::expected<int, int>> direct;
    if (method == BeneathMethod::Best) {
        std::string joined;
        for (const auto& part : parts) {
            if (!joined.empty()) joined += '/';
            joined += part;
        }
        direct = open_with_openat2(folder_fd.get(), joined);
    }
    Fd file;
    if (direct) {
        if (!*direct) return std::unexpected(judged_open_failure(direct->error()));
        file.reset(**direct);
    } else {
        TRY_ASSIGN(opened, open_step_by_step(folder_fd.get(), parts));
        file.reset(opened);
    }

    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return beneath_error(BeneathFailure::Read, last_errno_code());
    if (!S_ISREG(st.st_mode)) return beneath_error(BeneathFailure::NotRegular);
    // Tested before the allocation below, so a huge file costs no memory.
    if (static_cast<std::uint64_t>(st.st_size) > max_size) return beneath_error(BeneathFailure::TooLarge);

    // Sized from the metadata, which may be out of date: files that report size 0 but have
    // content, as many under /proc do, are still read by the growing loop.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    // With a limit of 1000 and a file of 100 bytes, the first read fills 100, the buffer grows to
    // min(max(200, 65536), 1001) = 1001, and the next read returns 0. Had the file grown to fill
    // all 1001 bytes, the size test would report TooLarge.
    for (;;) {
        // One byte of room past the limit tells a file that grew beyond it since the open.
        if (filled == bytes.size()) {
            if (bytes.size() > max_size) return beneath_error(BeneathFailure::TooLarge);
            bytes.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max<std::uint64_t>(bytes.size() * 2, 65536), max_size + 1)));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return beneath_error(BeneathFailure::Read, last_errno_code());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    // Cuts off the spare room, so the result holds exactly the bytes that were read, also when the
    // file shrank after fstat.
    bytes.resize(filled);
    return bytes;
}

}  // namespace orvane_lib::platform
