// Paths as the system calls take them. A C string ends at its first NUL byte, so a path holding
// one would quietly name a shorter path (an existing parent folder, another file) in every call
// it reaches. Every path the back end hands to the system goes through `system_path`, which
// refuses such a path instead; std::filesystem functions cut the same way, so paths from outside
// are checked with `refuse_nul` before they reach one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvane_lib::platform {

inline constexpr std::string_view nul_in_path_text = "file name contained an unexpected NUL byte";

// The error of a path holding a NUL byte; `os_error_text` renders it as `nul_in_path_text`.
std::error_code nul_in_path_error();

// The path as a NUL-terminated text for a system call; the pointer lives as long as `path`.
std::expected<const char*, std::error_code> system_path(const std::filesystem::path& path);
std::expected<const char*, std::error_code> system_path(const std::string& path);
// A temporary would be gone before the call that uses the pointer.
std::expected<const char*, std::error_code> system_path(std::filesystem::path&&) = delete;
std::expected<const char*, std::error_code> system_path(std::string&&) = delete;

// Nothing, or nul_in_path_error() when `text` holds a NUL byte.
std::expected<void, std::error_code> refuse_nul(std::string_view text);

}  // namespace orvane_lib::platform
