// A new or truncated file written piece by piece. A link at the path is never followed, so a
// write can only land in the file named.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "backend/platform/fd.hpp"

namespace orvane_lib::platform {

class FileSink {
public:
    // O_CREAT | O_TRUNC | O_NOFOLLOW, mode 0666 less the umask.
    static std::expected<FileSink, std::error_code> create(const std::filesystem::path& path);
    std::expected<void, std::error_code> write(std::string_view bytes);
    std::expected<void, std::error_code> close() { return fd_.close(); }

private:
    explicit FileSink(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

}  // namespace orvane_lib::platform
