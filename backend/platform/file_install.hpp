// Putting a finished file in place of another: copied to a temporary sibling of the target with
// the given permission bits, synced, then renamed over the target, so the target is either the old
// file or the whole new one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/platform/fd.hpp"

namespace orvane_lib::platform {

// A new file written piece by piece: created exclusively (never over anything), synced on close.
class NewFile {
public:
    static std::expected<NewFile, std::string> create(const std::filesystem::path& path);
    std::expected<void, std::string> write(std::string_view bytes);
    std::expected<void, std::string> sync_and_close();

private:
    explicit NewFile(int fd) : fd_(fd) {}
    Fd fd_;
};

std::expected<void, std::string> install_file_over(const std::filesystem::path& source,
                                                   const std::filesystem::path& target, std::uint32_t mode);

}  // namespace orvane_lib::platform
