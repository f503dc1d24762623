// Unpacking a downloaded skill package (a zip archive in memory) into a fresh staging folder.
// Archives come from the internet: names that leave the folder are refused, the number of files,
// the number of folder entries and the unpacked size are capped on the bytes actually written, nothing but plain files
// and folders is ever created (a link inside the archive becomes a copy of the file it points to, when that file lies
// inside the package), and only stored and deflated entries are read.
//
// On failure the unpacking stops at once and leaves what it wrote; the caller removes the whole
// staging folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace orvane_lib::skill_import {

inline constexpr std::uint64_t kMaxPackageFiles = 20'000;
// Folder entries cost no bytes but a directory block each, so they have a cap of their own.
inline constexpr std::uint64_t kMaxPackageFolders = 20'000;
inline constexpr std::uint64_t kMaxUnpackedBytes = 268'435'456;
inline constexpr std::uint64_t kMaxLinkBytes = 4'096;

inline constexpr std::string_view kBadPackageText = "技能包格式无效";
inline constexpr std::string_view kBadEntryPathText = "技能包含有非法路径条目";
inline constexpr std::string_view kTooManyFilesText = "技能包文件数量超过上限，无法导入";
inline constexpr std::string_view kTooLargeText = "技能包解压后超过大小上限，无法导入";

// Whether an entry name stays inside the folder it is unpacked into: no NUL, no root, no drive
// or device prefix, never climbing above the top ("/" and "\" both separate).
bool is_safe_entry_name(std::string_view name);

// Unpacks into `staging` (created with its parents) and answers the package root: the staging
// folder when it holds SKILL.md, else its one content folder, else the staging folder.
std::expected<std::filesystem::path, std::string> unpack_skill_package(std::span<const std::uint8_t> bytes,
                                                                       const std::filesystem::path& staging);

}  // namespace orvane_lib::skill_import
