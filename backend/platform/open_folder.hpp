// Folders held open by their descriptor. A walk lists a folder and opens its subfolders relative
// to it without following a link, so nothing is resolved by path twice and no path length limit
// applies however deep the tree goes. A file is read below a folder following only the links that
// stay below it, judged during the open itself, so an entry swapped for a link between a caller's
// check and the open is never followed out of the folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "backend/platform/fd.hpp"
#include "backend/platform/fs.hpp"

namespace orvane_lib::platform {

// A name exactly as a folder listing gave it: never holding a NUL byte.
class ListedName {
public:
    std::string_view text() const { return {name_, length_}; }

private:
    friend class OpenFolder;
    ListedName(const char* name, std::size_t length) : name_(name), length_(length) {}
    const char* name_;
    std::size_t length_;
};

class OpenFolder {
public:
    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // Opens the folder at `path`; a link at the path itself is followed.
    static fs::FsResult<OpenFolder> open(const std::filesystem::path& path);
    // Opens the folder at `path` only when `path` already is its canonical path: absolute, with
    // no ".", ".." or repeated separators and no link anywhere on the way (one lookup that refuses
    // links). None otherwise, and where the kernel cannot tell: the caller takes the general road.
    static std::optional<OpenFolder> open_if_canonical(const std::filesystem::path& path);
    // Opens the subfolder `name`; a link there fails (ENOTDIR), as does anything but a folder.
    fs::FsResult<OpenFolder> open_subfolder(const std::string& name) const;
    // The listed entry itself, a link not followed.
    fs::FsResult<fs::EntryStatus> status_of(const ListedName& name) const;
    // The listed entry opened for reading when it is a regular file, a link not followed (ELOOP),
    // with its metadata taken from the open file: the name is looked up once. Anything else fails
    // (EINVAL once opened), and opening never blocks on a pipe.
    struct OpenedFile {
        Fd fd;
        fs::EntryStatus status;
    };
    fs::FsResult<OpenedFile> open_file(const ListedName& name) const;
    // The listed entry with links followed (stat rather than lstat).
    fs::FsResult<fs::EntryStatus> followed_status_of(const ListedName& name) const;
    // What `relative` ("/"-separated, below this folder) leads to, every link on the way followed.
    fs::FsResult<fs::EntryStatus> followed_status_at(const std::string& relative) const;
    // The folder's own creation and last-write times, as fs::entry_times gives them for its path.
    fs::FsResult<fs::EntryTimes> own_times() const;
    // The folder's canonical path as the kernel names its descriptor: one query however deep the
    // folder lies. `opened_as` is resolved instead when the kernel's name cannot be used.
    fs::FsResult<std::string> canonical_path(const std::filesystem::path& opened_as) const;

    // Reads the next entries of the listing ("." and ".." left out) and hands each to `visit` with
    // the type the listing tells (none when it cannot tell). Returns false once the listing is
    // exhausted. The names live in one buffer that all listings of the calling thread share, and
    // only until `visit` returns; that buffer is all the memory listing keeps, however deep a
    // walk goes. `visit` must not list another folder.
    using Visitor = std::function<void(const ListedName& name, std::optional<fs::EntryType> listed_type)>;
    fs::FsResult<bool> read_entries(const Visitor& visit);

private:
    explicit OpenFolder(int fd) : fd_(fd) {}

    int fd_ = -1;
};

// Why a file below a folder was not read.
enum class BeneathFailure {
    Open,           // the folder or the file cannot be opened (missing, not permitted, ...)
    LinkOrOutside,  // a link on the way leaves the folder (or is absolute, or loops), or ".." climbs out
    NotRegular,     // it is a folder, a pipe, a device or a socket
    TooLarge,       // more than the caller's limit, at the open or while reading
    Read,           // reading failed once the file was open
};
struct BeneathError {
    BeneathFailure failure;
    std::error_code error{};  // the system's error, for Open and Read
};

// How the components are opened: with one openat2 call (RESOLVE_BENEATH) where the kernel has
// it, else one component at a time with the same rules. StepByStep takes the second road always,
// so that it can be tested on a kernel that has openat2.
enum class BeneathMethod { Best, StepByStep };

// The bytes of the regular file at `relative` ("/"-separated; empty and "." parts do not count)
// below `folder`. Links below `folder` (the last component included) are followed while they stay
// below it: an absolute link, a link whose ".." climbs above `folder` and a loop are refused. A
// ".." part in `relative` itself is refused as leaving the folder. The opened file is judged
// through its own descriptor.
std::expected<std::vector<std::uint8_t>, BeneathError> read_file_beneath(const std::filesystem::path& folder,
                                                                         std::string_view relative,
                                                                         std::uint64_t max_size,
                                                                         BeneathMethod method = BeneathMethod::Best);

}  // namespace orvane_lib::platform
