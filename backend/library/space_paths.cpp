/*
 * Turns stored library-relative paths into filesystem paths and builds the relative path of a
 * space's skill folder, with both directions sharing one segment check.
 */
#include "backend/library/space_paths.hpp"

namespace orvane_lib::library {

std::expected<void, std::string> validate_path_segment(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == ".." || segment.find_first_of("\\:") != std::string_view::npos)
        return std::unexpected("非法路径段: " + std::string(segment));
    return {};
}

std::expected<std::filesystem::path, std::string> join_library_rel_path(const std::filesystem::path& root,
                                                                        std::string_view rel_path) {
    if (rel_path.empty()) return std::unexpected(std::string("rel_path 为空"));
    std::filesystem::path joined = root;
    std::size_t start = 0;
    // An empty piece fails the check, so "/a", "a//b" and "a/" are refused, not normalised.
    // ".spaces/w1/notes" gives three pieces, and the last one, with no slash after it, ends the
    // loop.
    for (;;) {
        const std::size_t slash = rel_path.find('/', start);
        const std::string_view piece =
            rel_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!validate_path_segment(piece)) return std::unexpected("非法 rel_path: " + std::string(rel_path));
        joined /= std::filesystem::path(std::string(piece));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return joined;
}

std::expected<std::string, std::string> space_entity_rel_path(std::string_view workspace_id, std::string_view slug) {
    // The leading-dot test applies to the workspace id alone: a slug such as ".notes" passes, an
    // id such as ".w1" does not.
    if (workspace_id.starts_with('.') || !validate_path_segment(workspace_id))
        return std::unexpected("非法 workspace_id: " + std::string(workspace_id));
    if (!validate_path_segment(slug)) return std::unexpected("非法 slug: " + std::string(slug));
    return ".spaces/" + std::string(workspace_id) + "/" + std::string(slug);
}

}  // namespace orvane_lib::library
