// Files only their owner may read (mode 0600 from the moment they exist), written whole through a
// new temporary sibling so readers never see a part of one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace orvane_lib::platform {

// Creates `temp` (O_CREAT|O_EXCL, 0600), writes every byte, syncs it and renames it onto `target`,
// replacing a file there. On any failure `temp` is removed and the system's text returned; the old
// `target` stays as it was.
std::expected<void, std::string> replace_private_file(const std::filesystem::path& target,
                                                      const std::filesystem::path& temp,
                                                      std::span<const std::uint8_t> bytes);

// Creates `target` with `bytes` (0600) only when nothing is there yet, through a temporary sibling
// of this writer's own. False, with nothing written, when another writer's file was there first.
std::expected<bool, std::string> create_private_file(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> bytes);

}  // namespace orvane_lib::platform
