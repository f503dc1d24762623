// One text per path as platform::fs::same_path compares them, for hash sets and maps of paths:
// equal keys for the same path and only for it, built without touching the disk.
#pragma once

#include <filesystem>
#include <string>

namespace orvane_lib::platform::fs {

std::string path_key(const std::filesystem::path& path);

}  // namespace orvane_lib::platform::fs
