/*
 * Runs two passes over the recorded library skills to bring rows, folders and links back into
 * agreement. migrate_flat_entities_to_spaces sorts each row by its rel_path and attributions,
 * hands the movable ones to relocate_library_entity_into_space, and then clears links in the root
 * that lead into the spaces. reconcile_space_copies starts from the recorded space copies,
 * compares them with one listing of the disk, and passes the missing ones to forget_vanished_copy.
 * Both work skill by skill, so what was finished for earlier skills stays when a later one returns
 * an error.
 */
#include "backend/library/spaces/space_migration.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/space_placement.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

auto migration_log() { return desktop::log::target("orvane_lib::library::space_migrate"); }

// "notes" is flat; ".spaces/w1/notes" is not, because of the slash, and ".notes" is not, because
// of the leading dot.
bool is_flat(std::string_view rel_path) {
    return rel_path.find('/') == std::string_view::npos && !rel_path.starts_with('.');
}

// Counts only links that really went: a root that cannot be listed gives 0, and a link that cannot
// be read or removed is passed over without an error.
std::uint64_t remove_link_backs(const path& root, const fs::FsSteps& steps) {
    auto listing = fs::list_dir(root);
    if (!listing) return 0;
    std::uint64_t removed = 0;
    for (const auto& entry : listing->entries) {
        const auto place = root / entry.name;
        if (entry.type != fs::EntryType::Link || !fs::read_link(place)) continue;
        if (!link_target_in_spaces(root, place)) continue;
        // Only the link goes; what it leads to stays.
        if (steps.remove_entry(place)) ++removed;
    }
    return removed;
}

// The rel_paths (".spaces/<workspace>/<name>") of the real folders in the spaces, listed once:
// looking each recorded folder up on its own costs a path walk per skill at every start.
std::unordered_set<std::string> standing_space_folders(const path& library_root) {
    // Absence from this set proves nothing. A missing `.spaces`, an unreadable workspace or a
    // folder reached through a link all leave entries out, so the caller probes each absent path
    // by itself before it forgets anything.
    std::unordered_set<std::string> standing;
    const path spaces = library_root / ".spaces";
    auto workspaces = fs::list_dir(spaces);
    if (!workspaces) return standing;
    for (const auto& workspace : workspaces->entries) {
        // A workspace that is itself a link is not entered; its folders are left to the single
        // probe.
        if (workspace.type != fs::EntryType::Directory) continue;
        auto folders = fs::list_dir(spaces / workspace.name);
        if (!folders) continue;
        const std::string prefix = ".spaces/" + workspace.name + "/";
        for (const auto& folder : folders->entries)
            if (folder.type == fs::EntryType::Directory) standing.insert(prefix + folder.name);
    }
    return standing;
}

// The id and rel_path of every space copy, without the rest of its row.
db::DbResult<std::vector<std::pair<std::string, std::string>>> space_copy_rows(db::Connection& connection) {
    TRY_ASSIGN(stmt, connection.prepare("SELECT id, rel_path FROM library_skills"));
    std::vector<std::pair<std::string, std::string>> rows;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(id, stmt.get<std::string>(0));
        TRY_ASSIGN(rel_path, stmt.get<std::string>(1));
        // The test must come before the moves, since both strings are handed over to the result.
        if (is_space_rel_path(rel_path)) rows.emplace_back(std::move(id), std::move(rel_path));
    }
    return rows;
}

// `links` counts removals even when `entity` stays false, so the caller can report links that went
// although the rows were kept.
struct Forgotten {
    std::uint64_t links = 0;
    bool entity = false;  // false when a link could not go: the entity waits for the next start
};

// The folder is gone and can no longer be resolved, so both spellings are built from the root
// beforehand. If /lib is a link to /data/lib, a deployment link may name /lib/.spaces/w1/a or
// /data/lib/.spaces/w1/a, and led_to_by accepts either. `canonical` is empty when the root could
// not be resolved.
struct VanishedFolder {
    path as_joined;
    std::optional<path> canonical;

    bool led_to_by(const path& link) const {
        return link_points_to(link, as_joined) || (canonical && link_points_to(link, *canonical));
    }
};

// Links go first and rows second. The rows are the only record here of where the links are, so
// deleting them early would leave nothing to find a remaining link by.
std::expected<Forgotten, std::string> forget_vanished_copy(db::Connection& connection,
                                                           const records::LibrarySkillRecord& entity,
                                                           const VanishedFolder& folder, const fs::FsSteps& steps) {
    TRY_ASSIGN(deployments, db::list_skill_deployments(connection, entity.id));
    Forgotten forgotten;
    for (const auto& deployment : deployments) {
        const path target = deployment.target_path;
        // A real copy, or a link since pointed elsewhere, stays on disk; only its row goes below.
        if (!fs::is_link(target) || !folder.led_to_by(target)) continue;
        // Returning before the transaction keeps every row, including those of links already
        // removed. The next pass finds the entity again, skips the links that are gone and tries
        // the rest.
        if (!steps.remove_entry(target)) return forgotten;
        ++forgotten.links;
    }

    TRY_ASSIGN(transaction, db::Transaction::begin(connection));
    // Covers all deployments of the entity, not just those whose links were removed.
    for (const auto& deployment : deployments)
        TRY(connection.execute("DELETE FROM skill_deployments WHERE id = ?1", deployment.id));
    TRY(db::delete_library_skill(connection, entity.id));
    TRY(transaction.commit());
    // Set only after the commit has succeeded; a database error leaves through TRY before this.
    forgotten.entity = true;
    return forgotten;
}

}  // namespace

std::expected<SpaceMigrationOutcome, std::string> migrate_flat_entities_to_spaces(db::Connection& connection,
                                                                                  const path& library_root,
                                                                                  std::string_view owner_user_id,
                                                                                  const fs::FsSteps& steps) {
    SpaceMigrationOutcome outcome;
    auto root = fs::canonicalize(library_root);
    if (!root) return outcome;
    TRY_ASSIGN(entities, db::list_library_skill_records(connection));

    for (const auto& entity : entities) {
        if (!is_flat(entity.rel_path)) {
            // A migration that stopped after moving the row may have left links to the flat place.
            if (!is_space_rel_path(entity.rel_path)) continue;
            // A recorded path that cannot be joined to the root skips this entity and lets the
            // pass go on.
            auto folder = join_library_rel_path(*root, entity.rel_path);
            if (!folder) continue;
            TRY_ASSIGN(relinked, relink_dangling_deployments(connection, entity.id, *folder, steps));
            outcome.relinked += relinked.relinked.size();
            continue;
        }
        TRY_ASSIGN(attributions, db::list_skill_attributions(connection, entity.id));
        // Points into `attributions`, which lives until the end of this loop step.
        const records::LibrarySkillAttribution* first_own = nullptr;
        for (const auto& attribution : attributions)
            if (attribution.owner_user_id == owner_user_id) {
                first_own = &attribution;
                break;
            }
        // Flat skills attributed to nobody, or only to other owners, are counted and left where
        // they are.
        if (!first_own) {
            ++outcome.kept_flat;
            continue;
        }
        // All attributions are compared, those of other owners included. If this owner's names w1
        // and another owner's names w2, the skill stays flat and is reported in `degraded`, since
        // one folder cannot stand in both spaces.
        const bool one_space = std::all_of(attributions.begin(), attributions.end(), [&](const auto& attribution) {
            return attribution.workspace_id == first_own->workspace_id;
        });
        if (!one_space) {
            outcome.degraded.push_back(fmt::format("{}：归属跨多个空间（共 {} 条指针），保持平铺待手动收敛",
                                                   entity.rel_path, attributions.size()));
            continue;
        }
        auto relocated = relocate_library_entity_into_space(connection, *root, entity.id, first_own->workspace_id,
                                                            steps);
        // A failed move becomes a text in `degraded` and does not stop the remaining skills.
        if (!relocated) {
            outcome.degraded.push_back(fmt::format("{}：{}", entity.rel_path, relocated.error()));
            continue;
        }
        if (relocated->already_in_place) continue;
        ++outcome.moved;
        outcome.relinked += relocated->relinked;
    }

    // Follows the loop, so the root is listed as the moves left it.
    outcome.link_backs_removed = remove_link_backs(*root, steps);
    // A pass that only mended links or only met degraded skills writes no event: with moved 0,
    // link_backs_removed 0 and relinked 3, nothing is recorded.
    if (outcome.moved != 0 || outcome.link_backs_removed != 0)
        (void)db::record_audit_event(connection, db::AuditOperation::LibrarySpaceMigration,
                                     db::kAuditResourceLibrarySkill, std::nullopt, db::kAuditResultSuccess,
                                     std::nullopt,
                                     records::json::Value{{"degraded", outcome.degraded},
                                                          {"keptFlat", outcome.kept_flat},
                                                          {"linkBacksRemoved", outcome.link_backs_removed},
                                                          {"moved", outcome.moved},
                                                          {"relinked", outcome.relinked}});
    return outcome;
}

std::expected<SpaceReconcileCounts, std::string> reconcile_space_copies(db::Connection& connection,
                                                                        const path& library_root,
                                                                        const fs::FsSteps& steps) {
    SpaceReconcileCounts counts;
    // Without this check an unreachable root, such as a drive that is not mounted, would make
    // every space copy look vanished and its rows would be deleted.
    if (!fs::is_directory_followed(library_root)) return counts;
    TRY_ASSIGN(rows, space_copy_rows(connection));
    const auto standing = standing_space_folders(library_root);
    // Links may have been made on either form of the root.
    const auto canonical = fs::canonicalize(library_root);

    for (const auto& [id, rel_path] : rows) {
        // The cheap test settles the usual case; path joins, probes and row loads are spent only
        // on copies missing from the listing.
        if (standing.contains(rel_path)) continue;
        TRY_ASSIGN(folder, join_library_rel_path(library_root, rel_path));
        // Keeps copies the listing left out but that can still be used, for example a skill folder
        // reached through a link.
        if (probe_path_kind(folder) == SkillFolderState::Usable) continue;
        TRY_ASSIGN(entity, db::load_library_skill(connection, id));
        // The row went after the ids were read, so nothing is left to forget.
        if (!entity) continue;
        std::optional<path> canonical_folder;
        if (canonical)
            if (auto joined = join_library_rel_path(*canonical, rel_path)) canonical_folder = *joined;
        TRY_ASSIGN(removed, forget_vanished_copy(connection, *entity, {folder, canonical_folder}, steps));
        // Added before the entity test, because links may have gone even where the entity is kept.
        counts.removed_links += removed.links;
        if (!removed.entity) continue;
        migration_log()->info("已级联清理被外部删除的托管副本: {}", rel_path);
        ++counts.removed_entities;
    }
    return counts;
}

}  // namespace orvane_lib::library
