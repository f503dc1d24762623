// Media types that the front end uses to preview the files of a skill folder. Only the kinds a
// skill usually carries are named; everything else travels without one.
#pragma once

#include <optional>
#include <string_view>

namespace orvane_lib::sync {

// The extension of a file name: the part after its last ".", none when the name has no dot or its
// only dot is the first character (".env").
std::optional<std::string_view> file_name_extension(std::string_view file_name);

// The media type of an extension, compared exactly (so "MD" has none).
std::optional<std::string_view> media_type_for_extension(std::string_view extension);

// The media type of the last component of `path` (a "/"-separated text).
std::optional<std::string_view> media_type_for_path(std::string_view path);

}  // namespace orvane_lib::sync
