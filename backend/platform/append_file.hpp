// Appending one record to a log file: one open, one write of the whole line, one close, so every
// record is with the file system when the call returns.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_lib::platform {

struct AppendError {
    enum class Stage { Open, Write } stage;
    std::string text;  // the operating system's text
};

// Opens `path` for appending (created 0644 when missing), writes all of `bytes` (interrupted
// writes retried; a write that takes nothing is a failure) and closes it.
std::expected<void, AppendError> append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvane_lib::platform
