/*
 * Reduces a declared icon text to a web address or a path relative to the skill folder, and drops
 * it when it is neither. The text is trimmed, tested for an address, and only then rewritten with
 * forward slashes, because the later tests look for "/" alone. The disk is asked last, once the
 * text tests have passed.
 */
#include "backend/library/core/declared_icon.hpp"

#include <algorithm>
#include <array>

#include "backend/platform/fs.hpp"
#include "backend/sync/media_types.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

bool has_image_extension(std::string_view path) {
    // The extension comes from the last path segment, so a dot in a folder name does not count:
    // "v1.png/logo" is judged as "logo".
    const auto slash = path.rfind('/');
    const auto extension = sync::file_name_extension(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (!extension) return false;
    std::string lowered(*extension);
    // Lowers ASCII letters alone, so "PNG" matches whatever the locale.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    static constexpr std::array<std::string_view, 4> kImages{"png", "jpg", "jpeg", "webp"};
    return std::find(kImages.begin(), kImages.end(), lowered) != kImages.end();
}

// SKILL.md files are often written on Windows, so a drive path counts as absolute here too.
bool is_absolute_text(std::string_view path) {
    if (path.starts_with('/')) return true;
    return path.size() >= 3 && path[1] == ':' && path[2] == '/' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

ProjectedIcon project_declared_icon(const std::filesystem::path& skill_folder,
                                    const std::optional<std::string>& declared) {
    if (!declared) return {};
    const auto trimmed = text::trim_white_space(*declared);
    if (trimmed.empty()) return {};
    if (trimmed.starts_with("http://") || trimmed.starts_with("https://"))
        return {std::string(trimmed), records::IconSource::Author};

    // Authors separate folders with either slash; both mean the same folder here.
    std::string relative(trimmed);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // A declared "C:\icons\a.png" reads "C:/icons/a.png" by now, the form the drive test expects.
    if (is_absolute_text(relative)) return {};
    // Refuses two dots in a row anywhere in the text, even within a file name such as "a..b.png".
    if (relative.find("..") != std::string::npos) return {};
    if (!has_image_extension(relative)) return {};
    if (!platform::fs::is_file_followed(skill_folder / relative)) return {};
    return {std::move(relative), records::IconSource::Author};
}

std::optional<std::string> trim_optional_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto trimmed = text::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace orvane_lib::library
