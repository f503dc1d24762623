/*
 * Turns stored relative paths into paths under the library root, builds the places of its private
 * folders, and tests where links lead. One segment check serves both the joining of a stored path
 * and the building of a space path, so what the builder accepts the joiner accepts too. The link
 * tests share one reading of the target and then differ: one compares the paths as written, the
 * other resolves the target on disk.
 */
#include "backend/library/core/space_paths.hpp"

#include <optional>

#include <fmt/format.h>

#include "backend/library/core/private_folders.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;

// The link's target, a relative one joined onto the link's folder.
std::optional<std::filesystem::path> absolute_link_target(const std::filesystem::path& link) {
    // Reading fails for something that is no link, so both link tests answer false for a real
    // folder. A link /a/b/l holding "../c" gives /a/b/../c, with the ".." left in place.
    auto target = fs::read_link(link);
    if (!target) return std::nullopt;
    if (target->is_absolute()) return std::move(*target);
    auto folder = fs::parent_of(link);
    if (!folder) return std::nullopt;
    return *folder / *target;
}

}  // namespace

std::expected<void, std::string> validate_path_segment(std::string_view segment) {
    // A NUL would end the path early in every system call it reached; a "/" would make one segment
    // several folders (a workspace id "w1/x" would nest a space inside another).
    static constexpr std::string_view kForbidden("/\\:\0", 4);
    // The set is given its length of 4 because its last character is NUL, which would otherwise
    // end the text early. "." and ".." are compared whole, so "..a" and ".spaces" pass.
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find_first_of(kForbidden) != std::string_view::npos)
        return std::unexpected("非法路径段: " + std::string(segment));
    return {};
}

std::expected<std::filesystem::path, std::string> join_library_rel_path(const std::filesystem::path& root,
                                                                        std::string_view rel_path) {
    if (rel_path.empty()) return std::unexpected(std::string("rel_path 为空"));
    std::filesystem::path joined = root;
    std::size_t start = 0;
    for (;;) {
        // Cuts at each "/" and checks the piece before joining it. "a//b" has an empty second
        // piece, "a/" an empty last one and "/a" an empty first one, so all three are refused.
        const std::size_t slash = rel_path.find('/', start);
        const std::string_view piece = rel_path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!validate_path_segment(piece)) return std::unexpected("非法 rel_path: " + std::string(rel_path));
        joined /= std::filesystem::path(std::string(piece));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return joined;
}

std::expected<std::string, std::string> space_entity_rel_path(std::string_view workspace_id, std::string_view slug) {
    // The ban on a leading dot holds for the id alone; a slug such as ".x" passes.
    if (workspace_id.starts_with('.') || !validate_path_segment(workspace_id))
        return std::unexpected("非法 workspace_id: " + std::string(workspace_id));
    if (!validate_path_segment(slug)) return std::unexpected("非法 slug: " + std::string(slug));
    return ".spaces/" + std::string(workspace_id) + "/" + std::string(slug);
}

std::filesystem::path library_backups_path(const std::filesystem::path& library_root) {
    return library_private_parent(library_root) / std::string(library_backups_dir_name);
}

std::expected<std::filesystem::path, std::string> library_snapshot_path(const std::filesystem::path& library_root,
                                                                        std::string_view snapshot_name) {
    const auto folder = library_private_parent(library_root) / std::string(library_snapshots_dir_name);
    if (auto created = fs::create_directories(folder); !created)
        return std::unexpected(fmt::format("无法创建快照目录 {}: {}", text::to_valid_utf8(folder.native()),
                                           platform::os_error_text(created.error())));
    return folder / std::string(snapshot_name);
}

SkillFolderState probe_path_kind(const std::filesystem::path& path) { return sync::probe_skill_folder(path); }

std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path) {
    const std::string_view text = path.native();
    // Both prefixes are 4 characters long, so "\\?\C:\x" becomes "C:\x". "\\?\UNC\srv" stays
    // whole, since cutting it would leave "UNC\srv", which no longer reads as a network path.
    if (text.size() >= 4 && (text.starts_with(R"(\\?\)") || text.starts_with(R"(\??\)")) &&
        !text.substr(4).starts_with(R"(UNC\)"))
        return std::filesystem::path(std::string(text.substr(4)));
    return path;
}

bool link_points_to(const std::filesystem::path& link, const std::filesystem::path& expected) {
    const auto target = absolute_link_target(link);
    if (!target) return false;
    return fs::same_path(strip_verbatim_prefix(*target), strip_verbatim_prefix(expected));
}

bool link_target_in_spaces(const std::filesystem::path& library_root, const std::filesystem::path& link) {
    const auto target = absolute_link_target(link);
    if (!target) return false;
    // Resolving needs the target to exist, so a dangling link answers false. Comparing by
    // components keeps a sibling such as ".spaces-old" from matching.
    const auto canonical = fs::canonicalize(*target);
    if (!canonical) return false;
    return fs::starts_with_components(*canonical, library_root / ".spaces");
}

}  // namespace orvane_lib::library
