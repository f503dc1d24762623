/*
 * Copies the first accepted entry of a zip archive into a new file. It walks the entries by index,
 * asks the caller's predicate about each name and the caller's other function for the target path,
 * then moves the content over in chunks of up to 64 KiB.
 */
#include "backend/platform/zip_extract.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "backend/platform/fd.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/zip_reader.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::platform {

std::expected<std::optional<std::string>, std::string> extract_first_zip_entry(
    const std::filesystem::path& archive_path, const std::function<bool(std::string_view)>& wanted,
    const std::function<std::filesystem::path(std::string_view)>& destination) {
    TRY_ASSIGN(archive, zip::Archive::open_file(archive_path));
    for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
        // An entry the central directory cannot describe is passed over like an unwanted one.
        auto info = archive.entry(i);
        if (!info || !wanted(info->name)) continue;
        // Opened before the target is created, so an entry that cannot be opened leaves no empty
        // file.
        TRY_ASSIGN(entry, archive.open_entry(i));
        const auto target = destination(info->name);
        // O_EXCL turns an existing file or symbolic link at that name into an error; 0600 gives
        // access to the owner alone.
        Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!out.ok()) return std::unexpected(last_os_error_text());
        std::vector<char> buffer(1 << 16);
        for (;;) {
            TRY_ASSIGN(n, entry.read(buffer));
            if (n == 0) break;
            std::size_t done = 0;
            // write may take fewer bytes than offered, so the rest is offered again.
            while (done < n) {
                const ssize_t w = ::write(out.get(), buffer.data() + done, n - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return std::unexpected(last_os_error_text());
                done += static_cast<std::size_t>(w);
            }
        }
        // Closed explicitly because close can report a late write error, which a destructor could
        // not return.
        TRY(out.close());
        return std::move(info->name);
    }
    return std::nullopt;
}

}  // namespace orvane_lib::platform
