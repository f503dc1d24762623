// The text form in which paths are stored and compared in the database: no extended-length
// prefix and no trailing separator. On Linux neither prefix ever appears in a real path, but rows
// and arguments written elsewhere may still carry the Windows forms, so the rule stays a pure
// text function.
#pragma once

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_lib::text {

// The path as UTF-8 text, invalid sequences replaced by U+FFFD; nothing else changed.
std::string path_to_text_lossy(const std::filesystem::path& path);

// `\\?\UNC\` becomes `\\`, a leading `\\?\` is dropped, then trailing `\` and `/` are removed
// while at least two characters remain, keeping the separator of a drive root such as `C:\`.
std::string path_to_display_string(std::string_view path_text);
// Only an actual path takes this overload, so texts of every kind go to the one above.
template <class P>
requires std::same_as<P, std::filesystem::path> std::string path_to_display_string(const P& path) {
    return path_to_display_string(std::string_view(path.native()));
}

}  // namespace orvane_lib::text
