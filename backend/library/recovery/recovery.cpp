#include "backend/library/recovery/recovery.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library::recovery {

namespace fs = platform::fs;
using std::filesystem::path;

bool present(const path& p) { return static_cast<bool>(fs::entry_type(p)); }

// Every file and link of `copy` is at the same place under `original` with the same content, so
// `copy` can go without losing anything. Anything unreadable counts as a difference.
bool held_by(const path& copy, const path& original) {
    auto listing = fs::list_dir(copy);
    if (!listing || listing->read_error) return false;
    for (const auto& entry : listing->entries) {
        const path from = copy / entry.name;
        const path to = original / entry.name;
        auto other = fs::entry_type(to);
        if (!other || *other != entry.type) return false;
        if (entry.type == fs::EntryType::Directory) {
            if (!held_by(from, to)) return false;
        } else if (entry.type == fs::EntryType::Link) {
            auto a = fs::read_link(from);
            auto b = fs::read_link(to);
            if (!a || !b || *a != *b) return false;
        } else {
            auto a = fs::read_file(from);
            auto b = fs::read_file(to);
            if (!a || !b || *a != *b) return false;
        }
    }
    return true;
}

// The library row whose folder is `folder`, if any.
db::DbResult<std::optional<std::string>> library_row_at(db::Connection& c, const path& library_root,
                                                        const path& folder) {
    TRY_ASSIGN(stmt, c.prepare("SELECT id, rel_path FROM library_skills"));
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(id, stmt.get<std::string>(0));
        TRY_ASSIGN(rel_path, stmt.get<std::string>(1));
        auto joined = join_library_rel_path(library_root, rel_path);
        if (joined && fs::same_path(*joined, folder)) return std::optional<std::string>(std::move(id));
    }
    return std::optional<std::string>();
}

// The old library folder back from its snapshot, over whatever landed in its place.
Verdict restore_snapshot(const path& folder, const path& snapshot, const fs::FsSteps& steps) {
    Verdict verdict;
    if (!present(snapshot)) return verdict;
    if (present(folder)) {
        if (auto removed = steps.remove_all(folder); !removed) {
            logger()->warn("中断的操作：原库目录保留在快照 {}: {}", shown(snapshot),
                           platform::os_error_text(removed.error()));
            return verdict;
        }
    }
    if (auto moved = steps.rename_noreplace(snapshot, folder); !moved) {
        logger()->warn("中断的操作：原库目录保留在快照 {}: {}", shown(snapshot),
                       platform::os_error_text(moved.error()));
        return verdict;
    }
    verdict.repair = "已恢复原库目录";
    return verdict;
}

db::DbResult<std::optional<PlaceRow>> row_at(db::Connection& c, const path& library_root, const path& place) {
    TRY_ASSIGN(row, db::load_deployment_by_path(c, text::path_to_display_string(text::path_to_text_lossy(place))));
    if (!row) return std::optional<PlaceRow>();
    PlaceRow found{std::move(*row), std::nullopt};
    TRY_ASSIGN(rel_path, c.query_optional_value<std::string>("SELECT rel_path FROM library_skills WHERE id = ?1",
                                                             found.row.library_skill_id));
    if (rel_path)
        if (auto joined = join_library_rel_path(library_root, *rel_path)) found.library_folder = *joined;
    return std::optional<PlaceRow>(std::move(found));
}

// Clears what an uncommitted run built at the place: a link, or a copy of the library content.
bool clear_built(const path& place, const std::optional<path>& library_folder, const fs::FsSteps& steps) {
    auto type = fs::entry_type(place);
    if (!type) return fs::is_not_found(type.error());
    if (*type == fs::EntryType::Link) return static_cast<bool>(steps.remove_entry(place));
    if (*type == fs::EntryType::Directory && library_folder && held_by(place, *library_folder) &&
        held_by(*library_folder, place))
        return static_cast<bool>(steps.remove_all(place));
    return false;
}

// Deletes what a run parked, once its change is whole and the parked content was due to go; a
// failure leaves it for the log.
void drop_parked(const path& parked, const fs::FsSteps& steps) {
    auto type = fs::entry_type(parked);
    if (!type) return;
    auto removed = *type == fs::EntryType::Directory ? steps.remove_all(parked) : steps.remove_entry(parked);
    if (!removed)
        logger()->warn("无法删除已完成操作留下的 {}: {}", shown(parked), platform::os_error_text(removed.error()));
}

// Puts what a stopped run parked back at its empty place; `repair` is said when it went back.
Verdict move_back(const path& parked, const path& place, std::string_view repair, const fs::FsSteps& steps) {
    Verdict verdict;
    if (auto moved = steps.rename_noreplace(parked, place); !moved) {
        logger()->warn("中断的操作留下的目录保留在 {}: {}", shown(parked), platform::os_error_text(moved.error()));
        return verdict;
    }
    verdict.repair = std::string(repair);
    return verdict;
}

// The library root as given and its canonical form: moves and copies between spaces record their
// places under the canonical one.
std::vector<path> root_forms(const path& library_root) {
    std::vector<path> forms{library_root};
    if (auto canonical = fs::canonicalize(library_root); canonical && !fs::same_path(*canonical, library_root))
        forms.push_back(*canonical);
    return forms;
}

}  // namespace orvane_lib::library::recovery
