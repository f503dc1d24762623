// Replacing a file's content without ever losing the old content: the new bytes go to a sibling
// temporary file that is renamed over the target only once it is complete.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace orvane_lib::platform {

// Creates or replaces `path` with `bytes`. Missing parent folders are not created. The error is the
// operating system's text; on any failure the old file (if any) is unchanged.
std::expected<void, std::string> replace_file_contents(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes);

// Creates `path` with `bytes` only when nothing is there yet: written to a temporary sibling of
// this writer's own and moved into place without replacing anything. False, with nothing written,
// when another writer's file was there first. The temporary file is named "." + the file's name +
// "." + a UUID + ".tmp".
std::expected<bool, std::string> create_file_contents(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes);

}  // namespace orvane_lib::platform
