/*
 * Settles backups left by removals in two passes, first over the library's backup folder and then
 * over the agents' skill folders. Both passes cut the original name out of the entry's name, ask
 * the database whether a record still claims it, and hand the delete or the move back to one
 * shared Settlement, which keeps the count. They differ in how an owner is found: a library backup
 * is matched by the last part of rel_path, an uninstall backup by its exact place. A folder that
 * can't be listed is passed over, while a database error ends the whole run.
 */
#include "backend/library/recovery/orphaned_backups.hpp"

#include <optional>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

// prefix (23 or 18 bytes) + 36-character UUID + "-".
constexpr std::size_t kLibraryRemoveNameStart = 60;
// 18 + 36 + 1 = 55. Both offsets are tied to the prefix lengths in the header and must change with
// them.
constexpr std::size_t kUninstallNameStart = 55;

// The name proper of a backup entry, or none when the entry is no such backup. The UUID is not
// examined; a cut inside a character leaves the entry alone.
std::optional<std::string> name_proper(const std::string& entry_name, std::string_view prefix, std::size_t start) {
    // Offsets are measured on this converted text, while callers build the backup's path from the
    // raw entry name, so the file on disk is still found.
    const std::string name = text::to_valid_utf8(entry_name);
    // A name that ends at or before the offset has nothing after the UUID and its dash, so it
    // names no place.
    if (!name.starts_with(prefix) || name.size() <= start) return std::nullopt;
    // UTF-8 continuation bytes have the form 10xxxxxx. If the cut fell on the second byte of "é"
    // (C3 A9), A9 & C0 gives 80 and the entry is refused.
    if ((static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) return std::nullopt;
    return name.substr(start);
}

// Nothing at the path, links followed (a dangling link counts as nothing).
bool place_is_empty(const path& place) {
    // Errors other than not-found, such as denied access, count as occupied, so nothing is moved
    // to a place that couldn't be examined.
    auto status = fs::status_followed(place);
    return !status && fs::is_not_found(status.error());
}

db::DbResult<std::vector<std::string>> all_rel_paths(db::Connection& c) {
    TRY_ASSIGN(stmt, c.prepare("SELECT rel_path FROM library_skills"));
    std::vector<std::string> rel_paths;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(rel_path, stmt.get<std::string>(0));
        rel_paths.push_back(std::move(rel_path));
    }
    return rel_paths;
}

// Matches whole segments only: "tools/pdf" ends in "pdf" because index 9 - 3 - 1 = 5 holds the
// slash, while "mypdf" does not. The size test comes first and keeps that subtraction from
// wrapping.
bool ends_in_segment(std::string_view rel_path, std::string_view segment) {
    if (rel_path == segment) return true;
    return rel_path.size() > segment.size() && rel_path.ends_with(segment) &&
           rel_path[rel_path.size() - segment.size() - 1] == '/';
}

// Counts only steps that succeeded; a failed one leaves the entry uncounted and raises no error.
// It holds the steps by reference, so they must outlive it.
class Settlement {
public:
    explicit Settlement(const fs::FsSteps& steps) : steps_(steps) {}

    void remove(const path& entry) {
        if (steps_.remove_all(entry)) ++settled_;
    }
    // The parent is created first, since it may have gone along with the folder. The rename
    // refuses to replace, which covers something appearing after the caller's emptiness check.
    void move_back(const path& entry, const path& place) {
        if (const auto parent = fs::parent_of(place); parent && !steps_.create_directories(*parent)) return;
        if (steps_.rename_noreplace(entry, place)) ++settled_;
    }
    std::size_t settled() const { return settled_; }

private:
    const fs::FsSteps& steps_;
    std::size_t settled_ = 0;
};

std::expected<void, std::string> settle_library_backups(db::Connection& c, const path& library_root,
                                                        Settlement& settlement) {
    const path backups = library_backups_path(library_root);
    auto listing = fs::list_dir(backups);
    if (!listing) return {};
    // Loaded at the first real backup, so a start without any runs no query, then kept for the
    // remaining entries.
    std::optional<std::vector<std::string>> rel_paths;
    for (const auto& entry : listing->entries) {
        const auto name = name_proper(entry.name, kLibraryRemoveBackupPrefix, kLibraryRemoveNameStart);
        if (!name) continue;
        if (!rel_paths) {
            TRY_ASSIGN(loaded, all_rel_paths(c));
            rel_paths = std::move(loaded);
        }
        // These views point into rel_paths, which isn't changed once loaded.
        std::vector<std::string_view> owners;
        for (const auto& rel_path : *rel_paths)
            if (ends_in_segment(rel_path, *name)) owners.push_back(rel_path);

        const path backup = backups / entry.name;
        // With rows "a/pdf" and "b/pdf", a backup named "pdf" has two owners and matches neither
        // branch, so it stays.
        if (owners.empty()) {
            settlement.remove(backup);
        } else if (owners.size() == 1) {
            // A rel_path the path rules refuse names no place; the backup stays.
            auto place = join_library_rel_path(library_root, owners.front());
            // Checked afresh for each entry: of two backups for one place, the first moved back
            // fills it and the second stays.
            if (place && place_is_empty(*place)) settlement.move_back(backup, *place);
        }
    }
    return {};
}

std::expected<void, std::string> settle_uninstall_backups(db::Connection& c,
                                                          const std::vector<records::AgentInstance>& agents,
                                                          Settlement& settlement) {
    for (const auto& agent : agents) {
        for (const auto& skill_dir : agent.skill_dirs) {
            auto listing = fs::list_dir(skill_dir);
            if (!listing) continue;
            for (const auto& entry : listing->entries) {
                const auto name = name_proper(entry.name, kUninstallBackupPrefix, kUninstallNameStart);
                if (!name) continue;
                // The backup lies beside the place it came from, so folder and name give the full
                // path and no suffix matching is needed.
                const path place = path(skill_dir) / *name;
                TRY_ASSIGN(
                    row, db::load_deployment_by_path(c, text::path_to_display_string(text::path_to_text_lossy(place))));
                const path backup = path(skill_dir) / entry.name;
                // A missing row means the removal was recorded, so the backup can go. With a row
                // still there, the backup returns only to an empty place.
                if (!row) settlement.remove(backup);
                else if (place_is_empty(place)) settlement.move_back(backup, place);
            }
        }
    }
    return {};
}

}  // namespace

std::expected<std::size_t, std::string> clean_orphaned_library_backups(
    db::Connection& c, const path& library_root, const std::vector<records::AgentInstance>& agents,
    const fs::FsSteps& steps) {
    Settlement settlement(steps);
    TRY(settle_library_backups(c, library_root, settlement));
    TRY(settle_uninstall_backups(c, agents, settlement));
    return settlement.settled();
}

}  // namespace orvane_lib::library
