#include "backend/library/core/name_taken.hpp"

#include <system_error>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/space_paths.hpp"

namespace orvane_lib::library {
namespace {

// Links are followed; a dangling link and a path that cannot be examined both count as nothing.
bool something_exists_at(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

// A failed lookup counts as no row: the name tests answer only taken or free.
bool slug_has_row(db::Connection& c, std::string_view slug) {
    auto row = db::find_library_skill_by_slug(c, slug);
    return row && row->has_value();
}

}  // namespace

NameTakenTest space_entity_name_taken(std::string workspace_id, db::Connection& c, std::filesystem::path library_root) {
    return [workspace_id = std::move(workspace_id), &c, root = std::move(library_root)](std::string_view name) {
        auto rel_path = space_entity_rel_path(workspace_id, name);
        if (!rel_path) return true;
        if (auto row = db::find_library_skill_by_rel_path(c, *rel_path); row && row->has_value()) return true;
        auto joined = join_library_rel_path(root, *rel_path);
        if (!joined) return true;
        return something_exists_at(*joined);
    };
}

NameTakenTest library_slug_taken(db::Connection& c, std::filesystem::path canonical_library_root) {
    return [&c, root = std::move(canonical_library_root)](std::string_view slug) {
        if (slug_has_row(c, slug)) return true;
        return something_exists_at(root / std::filesystem::path(std::string(slug)));
    };
}

NameTakenTest library_slug_taken_except_target(db::Connection& c, std::filesystem::path canonical_library_root,
                                               std::filesystem::path canonical_target) {
    return [&c, root = std::move(canonical_library_root), target = std::move(canonical_target)](std::string_view slug) {
        if (slug_has_row(c, slug)) return true;
        const auto joined = root / std::filesystem::path(std::string(slug));
        if (!something_exists_at(joined)) return false;
        std::error_code ec;
        const auto resolved = std::filesystem::canonical(joined, ec);
        if (ec) return true;
        // The folder being registered, or a link to it, does not block its own name.
        return resolved != target;
    };
}

}  // namespace orvane_lib::library
