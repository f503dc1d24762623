// Library-relative paths: every "/"-separated segment is checked before it is joined onto the
// library root, so a stored rel_path can never climb out of the library or name a drive.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_lib::library {

// Nothing, or "非法路径段: {segment}" for an empty segment, "." or "..", or one holding "\" or ":".
std::expected<void, std::string> validate_path_segment(std::string_view segment);

// The root joined with each segment of `rel_path`, or "rel_path 为空" / "非法 rel_path: {rel_path}".
std::expected<std::filesystem::path, std::string> join_library_rel_path(const std::filesystem::path& root,
                                                                        std::string_view rel_path);

// ".spaces/{workspace_id}/{slug}", or "非法 workspace_id: {}" (also for an id starting with ".")
// or "非法 slug: {}".
std::expected<std::string, std::string> space_entity_rel_path(std::string_view workspace_id, std::string_view slug);

}  // namespace orvane_lib::library
