/*
 * Keeps library rows and their folders in step, with an order of steps for each direction. A
 * refresh takes the folder as the truth: when its digest differs from the record's, the row is
 * rewritten and a patched copy of the record returned. An overwrite changes the folder first,
 * under a journal row, and keeps the old folder parked until the library row holds the new digest.
 * A removal deletes the folder and then the row, so a folder that resists keeps its row.
 */
#include "backend/library/core/record_refresh.hpp"

#include <optional>

#include <fmt/format.h>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/core/declared_icon.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/front_matter.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

// SKILL.md as text; unreadable or not UTF-8 reads as no text at all.
std::string read_skill_md(const path& folder) {
    // Returning empty text instead of an error lets a refresh go on without SKILL.md, with the
    // title falling back to the stored one.
    auto bytes = fs::read_file(folder / "SKILL.md");
    if (!bytes || !text::is_valid_utf8(*bytes)) return {};
    return std::move(*bytes);
}

}  // namespace

std::expected<records::LibrarySkillRecord, std::string> refresh_library_skill_record(
    db::Connection& connection, const path& library_root, const records::LibrarySkillRecord& record,
    desktop::ThreadPool& pool, sync::TreeTimes* times) {
    TRY_ASSIGN(folder, join_library_rel_path(library_root, record.rel_path));
    // The times come from this walk, before the digest is compared, so an unchanged folder yields
    // them too.
    auto manifest = times ? sync::build_skill_manifest(folder, pool, *times) : sync::build_skill_manifest(folder, pool);
    // The error of a failed walk is dropped, so by the returned record alone the caller cannot
    // tell it from an unchanged folder.
    if (!manifest) return record;
    if (manifest->content_hash == record.content_hash) return record;

    const auto front = sync::parse_skill_front_matter(read_skill_md(folder));
    // The stored texts are read because `record.title` may already carry a display edit, which
    // must not be written back as the folder's own title.
    TRY_ASSIGN(stored, db::load_library_skill_stored_texts(connection, record.id));
    // An empty name counts as none. With no name in SKILL.md, a stored title "pdf" and a display
    // name "My PDF", the row keeps "pdf" while the returned record shows "My PDF".
    std::string title = front.name && !front.name->empty() ? *front.name : stored ? stored->title : record.title;
    const std::string manifest_json = records::json::to_json(*manifest);

    // Only the title has a fallback. Description and version are passed on as SKILL.md gives them,
    // so one that was removed there arrives here without a value.
    TRY(db::update_library_skill_manifest_fields(connection, record.id, title, front.description, front.version,
                                                 manifest->content_hash, manifest_json));

    const auto projected = project_declared_icon(folder, front.icon);
    TRY(db::set_author_icon_unless_custom(connection, record.id, projected.icon));

    records::LibrarySkillRecord out = record;
    // The listing shows display edits in place of the folder's texts, as a fresh read would.
    out.title = record.display_name.value_or(std::move(title));
    out.description = record.display_description ? record.display_description : front.description;
    // With a display version of 2.0 and 1.3 in SKILL.md, the record shows 2.0 although 1.3 was
    // handed to the row.
    out.version = record.display_version ? record.display_version : front.version;
    out.content_hash = manifest->content_hash;
    out.manifest_json = manifest_json;
    // The same condition as in the icon write above, so that the returned record agrees with the
    // row.
    if (record.icon_source != records::IconSource::Custom) {
        out.icon = projected.icon;
        out.icon_source = projected.source;
    }
    return out;
}

std::expected<void, std::string> stage_space_copy_folder(const path& source, const path& target,
                                                         db::Connection& connection,
                                                         const records::LibrarySkillRecord& target_record,
                                                         desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    // The whole source is in memory before the target is touched, so an unreadable source changes
    // nothing.
    TRY_ASSIGN(manifest, sync::build_skill_manifest(source, pool));
    TRY_ASSIGN(snapshot, sync::collect_manifest_file_contents(source, manifest));
    auto parent = fs::parent_of(target);
    // The parent holds both the stage and the parked folder, so a target without one, such as a
    // bare relative name, cannot be swapped.
    if (!parent || parent->empty()) return std::unexpected(std::string("目标缺少父目录"));
    const std::string manifest_json = records::json::to_json(manifest);

    TRY_ASSIGN(stored, db::load_library_skill_stored_texts(connection, target_record.id));
    // The replaced folder stays parked until the row records the new content, and the journal says
    // where, so that a start after a stop in between either drops it (the overwrite was asked for)
    // or puts it back.
    const std::string swap_id = platform::new_uuid_text();
    JournalledOperation operation;
    operation.row.operation_type = db::LibraryOperationKind::LibrarySpaceOverwrite;
    operation.row.library_skill_id = target_record.id;
    operation.row.source_path = text::path_to_display_string(source);
    operation.row.target_path = text::path_to_display_string(target);
    // This must name the very folder the swap parks, so it is built from the same prefix and the
    // same `swap_id` that is handed to the swap below. If the two differed, the journal would
    // point to a place where nothing was parked.
    operation.row.snapshot_path = text::path_to_display_string(*parent /
                                                               (std::string(sync::swap_backup_prefix) + swap_id));
    // source_hash is the digest of the new content, target_hash the one the target's row held
    // before the overwrite.
    operation.row.source_hash = manifest.content_hash;
    operation.row.target_hash = target_record.content_hash;
    // An early return inside the lambda goes to run_journalled, not straight to the caller.
    return run_journalled(connection, operation, [&](const std::string&) -> std::expected<void, std::string> {
        TRY_ASSIGN(parked,
                   sync::swap_dir_keeping_backup(target, *parent, *parent, manifest.files, snapshot, swap_id, steps));
        // A row that vanished meanwhile: the UPDATE below then changes nothing, as it would anyway.
        const db::LibrarySkillStoredTexts texts = stored.value_or(
            db::LibrarySkillStoredTexts{target_record.title, target_record.description, target_record.version});
        // The update takes the texts along with the digest, so the stored ones are passed again to
        // keep them as they were.
        if (auto r = db::update_library_skill_manifest_fields(connection, target_record.id, texts.title,
                                                              texts.description, texts.version, manifest.content_hash,
                                                              manifest_json);
            !r) {
            // The new folder has to go first, since the rename back needs a free place. If it
            // cannot be removed, the old folder stays parked. Either way the database error is
            // what the caller gets.
            if (parked && steps.remove_all(target)) (void)steps.rename_noreplace(*parked, target);
            return std::unexpected(r.error().to_string());
        }
        // The row now describes the new content, so the old folder is no longer needed; failing to
        // delete it does not fail the overwrite.
        if (parked) (void)steps.remove_all(*parked);
        return {};
    });
}

std::expected<void, std::string> retire_orphan_space_entity(db::Connection& connection, const path& folder,
                                                            std::string_view library_skill_id,
                                                            const fs::FsSteps& steps) {
    // A folder already gone is a failure too: the caller expected to find it.
    fs::FsResult<void> removed;
    // The entry is looked up first because removing a missing path usually counts as success and
    // would hide that the folder was gone.
    if (auto type = fs::entry_type(folder); !type) removed = std::unexpected(type.error());
    else removed = steps.remove_all(folder);
    if (!removed)
        return std::unexpected(fmt::format("清理残留实体失败 {}: {}", text::path_to_text_lossy(folder),
                                           platform::os_error_text(removed.error())));
    // If this fails, the folder is already deleted and is not brought back.
    TRY(db::delete_library_skill(connection, library_skill_id));
    return {};
}

}  // namespace orvane_lib::library
