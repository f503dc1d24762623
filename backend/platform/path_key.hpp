// One text per path as platform::fs::same_path compares them, for hash sets and maps of paths:
// equal keys for the same path and only for it, built without touching the disk.
#pragma once

#include <string>
#include <string_view>

namespace orvane_lib::platform::fs {

// `path_text` is a path's native text (a std::filesystem::path parses its components when it is
// built, which a key of a plain text does not need).
std::string path_key(std::string_view path_text);
// The key of the path's parent: the key without its last component; empty for "/", for a single
// relative component and for an empty path.
std::string parent_key(std::string_view path_text);

}  // namespace orvane_lib::platform::fs
