// The Linux file-system layer under the folder operations: entry tests that never follow a link
// (lstat), exact component-wise path comparison, renames that never replace what is already at
// the destination, deletion of whole trees that removes links as links, file copies that keep the
// permission bits, and the set of mutating steps as one interface (`FsSteps`) so tests can make a
// chosen step fail.
//
// Errors are std::error_code values of the generic category (errno numbers); `os_error_text`
// turns them into the "{description} (os error {code})" texts that messages end with.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvane_lib::platform::fs {

namespace stdfs = std::filesystem;

template <class T>
using FsResult = std::expected<T, std::error_code>;

std::error_code errno_code(int error_number);
// The error of the last failed system call.
std::error_code last_errno_code();

// "Not found" as the folder operations mean it: nothing at the path (ENOENT), or a path whose
// parent is not a folder (ENOTDIR), which is the same condition as a missing path on Windows.
bool is_not_found(const std::error_code& ec);

// ---------------------------------------------------------------------------------------------
// Looking at entries.

// What an entry itself is. Linux has no junctions: symbolic links are the only links, and a
// link is never judged by what it points to.
enum class EntryType { Link, Directory, File, Other };

// A last-write time: seconds since 1970 (negative before) and nanoseconds.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    bool operator==(const FileTime&) const = default;
};

struct EntryStatus {
    EntryType type = EntryType::Other;
    std::uint64_t size = 0;
    FileTime modified{};
};

struct EntryTimes {
    std::optional<FileTime> created{};  // where the file system records it
    std::optional<FileTime> modified{};
};

// lstat: the entry itself, a link not followed.
FsResult<EntryType> entry_type(const stdfs::path& path);
FsResult<EntryStatus> status_of_entry(const stdfs::path& path);
// stat: links followed.
FsResult<EntryStatus> status_followed(const stdfs::path& path);
// statx: links followed.
FsResult<EntryTimes> entry_times(const stdfs::path& path);
// The same for `name` below the open folder `folder_fd`; an empty name is that folder itself.
FsResult<EntryTimes> entry_times_at(int folder_fd, const char* name);
// true only when lstat succeeds and shows a symbolic link.
bool is_link(const stdfs::path& path);
// true when the path (links followed) is a folder.
bool is_directory_followed(const stdfs::path& path);
// true when the path (links followed) is a regular file.
bool is_file_followed(const stdfs::path& path);
// The link's stored target, exactly as written into the link.
FsResult<stdfs::path> read_link(const stdfs::path& path);
// All links resolved (realpath); fails when the path does not exist.
FsResult<stdfs::path> canonicalize(const stdfs::path& path);
// The same answer from opening the path once and asking the kernel for the descriptor's name,
// instead of reading every component as realpath does; canonicalize's answer (and error) wherever
// the kernel's name cannot be used.
FsResult<stdfs::path> canonicalize_opened(const stdfs::path& path);

struct DirEntry {
    std::string name;
    EntryType type;  // from the listing itself (d_type), lstat only when the listing cannot tell
};
struct DirListing {
    std::vector<DirEntry> entries;  // in listing order, without "." and ".."
    // Set when reading the next entry failed: `entries` holds what was read before it, and the
    // caller handles those first, then meets this error, as when iterating the listing.
    std::optional<std::error_code> read_error{};
};
// The error is that of opening the folder; opening follows a link at `path` itself. An entry that
// vanished between listing and lstat is left out.
FsResult<DirListing> list_dir(const stdfs::path& path);

// ---------------------------------------------------------------------------------------------
// Comparing paths as text. "/" is the only separator (a backslash is an ordinary character of a
// Linux file name); repeated and trailing separators and "." components do not count, except a
// "." at the start of a relative path; letters compare exactly. Nothing on disk is touched.

// The components: "/" first for an absolute path, then each part.
std::vector<std::string> path_components(std::string_view path_text);
bool same_path(const stdfs::path& a, const stdfs::path& b);
// true when `path` equals `prefix` or lies below it, whole components compared.
bool starts_with_components(const stdfs::path& path, const stdfs::path& prefix);
// The path without its last component; none for "/" and for an empty path. A single relative
// component has the empty path as parent.
std::optional<stdfs::path> parent_of(const stdfs::path& path);
// The last component when it is a name (not "/", "." or "..").
std::optional<std::string> last_component(const stdfs::path& path);

// ---------------------------------------------------------------------------------------------
// Changing entries.

// Creates the folder and every missing ancestor. An existing folder is fine (a link to a folder
// counts as one); an existing non-folder at the path fails with EEXIST.
FsResult<void> create_directories(const stdfs::path& path);
// renameat2 with RENAME_NOREPLACE: fails with EEXIST when anything (even an empty folder or a
// dangling link) is at `to`. Where the file system lacks RENAME_NOREPLACE, the destination is
// looked at first and the plain rename runs only when it is free.
FsResult<void> rename_noreplace(const stdfs::path& from, const stdfs::path& to);
// rename(2): replaces a file at `to`; used only where replacing is the point.
FsResult<void> rename_replace(const stdfs::path& from, const stdfs::path& to);
// unlink of one non-folder entry: a file or a link (never what the link points to).
FsResult<void> remove_entry(const stdfs::path& path);
// Deletes the entry and, for a real folder, everything below it. Links met anywhere (`path`
// itself included) are removed as links; nothing outside the tree is ever touched. Folders are
// opened relative to their parent's descriptor with O_NOFOLLOW, so an entry swapped for a link
// mid-walk is not followed either.
FsResult<void> remove_all_no_follow(const stdfs::path& path);
// Copies one file's bytes, creating or truncating `to` (a link at `to` is refused, ELOOP), then
// gives `to` the source's permission bits and modification time.
FsResult<void> copy_file(const stdfs::path& from, const stdfs::path& to);
// The whole content of a regular file (links followed); more than `limit` bytes fail with EFBIG.
FsResult<std::string> read_file(const stdfs::path& path, std::size_t limit = std::numeric_limits<std::size_t>::max());
// Reads a file (links followed) through `buffer`, handing each piece read to `consume`, and
// returns the number of bytes read. Opened without blocking, so a file replaced by a pipe never
// hangs the read; `sequential` asks the kernel for aggressive read-ahead.
FsResult<std::uint64_t> stream_file(const stdfs::path& path, std::span<char> buffer, bool sequential,
                                    const std::function<void(std::string_view)>& consume);
// The same for a file already open for reading, from its current position.
FsResult<std::uint64_t> stream_open_file(int fd, std::span<char> buffer,
                                         const std::function<void(std::string_view)>& consume);
// Permission bits of a file (links followed).
FsResult<std::uint32_t> file_mode(const stdfs::path& path);
// Creates or truncates `path` and writes the bytes; with a mode, the file gets exactly those
// permission bits, else the default of a new file (0666 less the umask).
FsResult<void> write_file(const stdfs::path& path, std::span<const std::uint8_t> bytes,
                          std::optional<std::uint32_t> mode);
// symlink(2): a link at `link` whose stored target is `target`, exactly as given.
FsResult<void> create_symlink(const stdfs::path& target, const stdfs::path& link);
// Makes written files durable before a commit names them: the data of each file (a link at its
// path is refused), then the entries of each folder (the files' names). The writes of all files
// are started before the first wait, so a batch costs about one wait of the disk. Not a mutating
// step: the observer is not called.
FsResult<void> sync_to_disk(std::span<const stdfs::path> files, std::span<const stdfs::path> folders);

// ---------------------------------------------------------------------------------------------
// The mutating steps of the folder operations, as one interface. Operations take a
// `const FsSteps&` that defaults to `real_fs_steps()`; a test derives from FsSteps, overrides the
// step it wants to fail, and passes its object. There is no global switch.

// The text of the junction step on Linux, which has no NTFS junctions: the step always fails with
// it, so that link deployments fall back to a copy (where allowed) exactly as when both link kinds
// fail on Windows.
inline constexpr std::string_view junction_unavailable_text = "NTFS junctions are not available on Linux";

class FsSteps {
public:
    virtual ~FsSteps() = default;
    virtual FsResult<void> create_directories(const stdfs::path& path) const;
    virtual FsResult<void> rename_noreplace(const stdfs::path& from, const stdfs::path& to) const;
    virtual FsResult<void> rename_replace(const stdfs::path& from, const stdfs::path& to) const;
    virtual FsResult<void> remove_entry(const stdfs::path& path) const;
    virtual FsResult<void> remove_all(const stdfs::path& path) const;
    virtual FsResult<void> copy_file(const stdfs::path& from, const stdfs::path& to) const;
    virtual FsResult<void> write_file(const stdfs::path& path, std::span<const std::uint8_t> bytes,
                                      std::optional<std::uint32_t> mode) const;
    // Any symbolic link (used to carry links over when a move falls back to copying).
    virtual FsResult<void> create_symlink(const stdfs::path& target, const stdfs::path& link) const;
    // The directory symbolic link of a link deployment; the error is the system's text.
    virtual std::expected<void, std::string> create_dir_symlink(const stdfs::path& target,
                                                                const stdfs::path& link) const;
    // An NTFS junction; on Linux always `junction_unavailable_text`, nothing created.
    virtual std::expected<void, std::string> create_junction(const stdfs::path& target, const stdfs::path& link) const;
    // sync_to_disk.
    virtual FsResult<void> sync_to_disk(std::span<const stdfs::path> files, std::span<const stdfs::path> folders) const;
};

// The real steps; stateless.
const FsSteps& real_fs_steps();

}  // namespace orvane_lib::platform::fs
