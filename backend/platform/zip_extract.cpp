#include "backend/platform/zip_extract.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "backend/platform/fd.hpp"
#include "backend/platform/os_error.hpp"

namespace orvane_lib::platform {

std::expected<std::optional<std::string>, std::string> extract_first_zip_entry(
    const std::filesystem::path& archive_path, const std::function<bool(std::string_view)>& wanted,
    const std::function<std::filesystem::path(std::string_view)>& destination) {
    int code = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &code),
                                                           zip_discard);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw_name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw_name || !wanted(raw_name)) continue;
        const std::string name(raw_name);
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0), zip_fclose);
        if (!entry) return std::unexpected(std::string(zip_strerror(archive.get())));
        const auto target = destination(name);
        Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!out.ok()) return std::unexpected(last_os_error_text());
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (n < 0) return std::unexpected(std::string(zip_file_strerror(entry.get())));
            if (n == 0) break;
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(n)) {
                const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n) - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return std::unexpected(last_os_error_text());
                done += static_cast<std::size_t>(w);
            }
        }
        if (auto closed = out.close(); !closed) return std::unexpected(os_error_text(closed.error()));
        return name;
    }
    return std::nullopt;
}

}  // namespace orvane_lib::platform
