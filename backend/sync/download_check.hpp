// The two guards between the cloud and the skill folders: a downloaded skill version is proved
// against its manifest before anything is written, and a single file is read out of a skill
// folder only when it really lies inside it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records/cloud.hpp"
#include "backend/records/skill_folder.hpp"

namespace orvane_lib::sync {

inline constexpr std::size_t kMaxDownloadFiles = 2000;
inline constexpr std::uint64_t kMaxDownloadTotalSize = 104'857'600;
inline constexpr std::uint64_t kMaxDownloadFileSize = 52'428'800;
// A file of a skill folder is answered whole as a JSON number array; beyond this the answer would
// be hundreds of megabytes of text.
inline constexpr std::uint64_t kMaxReadSkillFileSize = 52'428'800;

// True for a "/"-separated relative path with no empty, "." or ".." segment, no backslash, no NUL,
// no leading separator and no drive letter.
bool is_safe_manifest_path(std::string_view path);

// Nothing when the download holds exactly the manifest's files with their declared sizes and
// digests and the manifest's total size and content digest agree with its list; otherwise the
// text of the first failing check.
std::expected<void, std::string> validate_downloaded_skill(const records::SkillManifest& manifest,
                                                           std::span<const records::DownloadedSkillFile> files);

// The bytes of `relative_path` inside `canonical_folder` (a resolved folder); refused when the
// path is absolute or climbs, when a link stands anywhere below the folder on the way to the file
// (the file itself included), when it is not a regular file, or when it is larger than
// kMaxReadSkillFileSize.
std::expected<std::vector<std::uint8_t>, std::string> read_skill_file_content(
    const std::filesystem::path& canonical_folder, std::string_view relative_path);

}  // namespace orvane_lib::sync
