/*
 * Moves a skill's content between its library folder and a project's copy, in either direction,
 * and records the outcome in the database. The operations that take a project root first load the
 * skill, its folder and its deployment row, then compare content hashes to choose between doing
 * nothing, refusing and replacing. Pull and keep-target end in replace_library_folder; use-library
 * and keep-both end in overwrite_project_copy_from_library; push overwrites the copy without a
 * journal row. Both journalled replacements park the old folder, land the new content, update the
 * records and only then delete the parked folder, so a failure before the records are written can
 * still move it back.
 */
#include "backend/library/deployments/project_copy.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/core/declared_icon.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/library/core/kept_folders.hpp"
#include "backend/library/core/private_folders.hpp"
#include "backend/library/core/record_refresh.hpp"
#include "backend/library/core/skill_md.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_health.hpp"
#include "backend/library/deployments/deployment_support.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace {

using records::DeploymentHealth;
using std::filesystem::path;

// The row is the deployment as it stood before the operation. Its deployed_hash is not reloaded
// after an update, so it serves as the old side of a comparison and not as the result.
struct ProjectPlace {
    records::LibrarySkillRecord skill;
    path library_folder;
    records::SkillDeploymentRecord row;
};

// Every lookup happens before any file is touched, so a missing skill, an unusable rel_path or a
// project without a deployment ends the call with nothing changed. The row comes back as an
// optional, and the check for it must stay ahead of the dereference in the return.
std::expected<ProjectPlace, std::string> load_project_place(db::Connection& c, const path& library_root,
                                                            std::string_view library_skill_id,
                                                            std::string_view project_root) {
    TRY_ASSIGN(skill, load_skill_or_refuse(c, library_skill_id));
    TRY_ASSIGN(library_folder, join_library_rel_path(library_root, skill.rel_path));
    TRY_ASSIGN(row, db::find_project_deployment(c, skill.id, project_root));
    if (!row) return std::unexpected(std::string("该技能尚未关联到该项目"));
    return ProjectPlace{std::move(skill), std::move(library_folder), std::move(*row)};
}

// Reports Ok without looking at the disk or the row's stored health, so it is for callers that
// have just found the hashes in agreement or finished a replacement. The id and target path are
// not changed by a replacement, which is why a row read earlier is good enough here.
records::ProjectDeploymentResult ok_result(const records::SkillDeploymentRecord& row) {
    return {row.id, row.target_path, DeploymentHealth::Ok};
}

// The title SKILL.md columns hold, never a display edit shown in its place.
std::expected<std::string, std::string> stored_title(db::Connection& c, std::string_view id) {
    TRY_ASSIGN(stored, db::load_library_skill_stored_texts(c, id));
    if (!stored) return std::unexpected(std::string(library_record_missing_text));
    return std::move(stored->title);
}

// "{lead}，已恢复原库目录: {cause}" only when the library folder is back in place.
std::string restore_text(std::string_view lead, const std::string& cause, const path& snapshot,
                         const platform::fs::FsResult<void>& restored) {
    if (restored) return fmt::format("{}，已恢复原库目录: {}", lead, cause);
    return fmt::format("{}: {}；原库目录未能恢复，仍在 {}: {}", lead, cause, text::path_to_text_lossy(snapshot),
                       platform::os_error_text(restored.error()));
}

// The two callers of replace_library_folder share its steps but not the snapshot name or the words
// shown to the user. Only snapshot_failed is a format string; stage_failed and record_failed are
// plain leads that restore_text completes.
struct ReplaceTexts {
    std::string_view snapshot_prefix;
    std::string_view snapshot_failed;  // "{}" the system text
    std::string_view stage_failed;     // lead of the restore text
    std::string_view record_failed;
};

// The library folder takes the copy's files: the old folder is parked as a snapshot until the
// record points at the new content, and comes back when anything fails before that.
std::expected<void, std::string> replace_library_folder(
    db::Connection& c, const path& library_root, const records::LibrarySkillRecord& skill, const path& library_folder,
    const records::SkillManifest& manifest, const sync::ContentSnapshot& contents, std::string_view deployment_id,
    const ReplaceTexts& texts, const platform::fs::FsSteps& steps) {
    // A fresh UUID gives each run its own snapshot name. The park below refuses an occupied name,
    // so a leftover from an earlier run would otherwise block it.
    TRY_ASSIGN(snapshot, library_snapshot_path(library_root,
                                               fmt::format("{}{}", texts.snapshot_prefix, platform::new_uuid_text())));
    // Journalled so that a start after a crash between the park and the record can put the old
    // folder back; only that window is the row's, so its outcome text is the caller's.
    JournalledOperation operation;
    operation.row.operation_type = db::LibraryOperationKind::LibraryProjectReclaim;
    operation.row.library_skill_id = skill.id;
    operation.row.target_path = text::path_to_display_string(library_folder);
    operation.row.snapshot_path = text::path_to_display_string(snapshot);
    // This is the hash of the incoming content, not of the folder being parked. Recovery compares
    // it with the library row's content_hash: equal, with the folder present, means the record was
    // written and the snapshot can go; otherwise the snapshot is put back.
    operation.row.source_hash = manifest.content_hash;
    return run_journalled(c, operation, [&](const std::string&) -> std::expected<void, std::string> {
        // The library folder leaves its place in a single rename. If that fails nothing has
        // changed yet, so the error goes out without any restoring.
        if (auto moved = steps.rename_noreplace(library_folder, snapshot); !moved)
            return std::unexpected(
                fmt::format(fmt::runtime(texts.snapshot_failed), platform::os_error_text(moved.error())));
        // The file contents were collected by the caller before the park, so an unreadable project
        // copy has already ended the operation with the library folder still in place.
        if (auto staged = stage_into_library(library_root, skill.rel_path, manifest, contents, steps); !staged) {
            // The move back does not overwrite. If anything stands at the library path it fails,
            // and the message then names the snapshot so that the user can find the old content.
            auto restored = steps.rename_noreplace(snapshot, library_folder);
            return std::unexpected(restore_text(texts.stage_failed, staged.error(), snapshot, restored));
        }
        // Read from the folder that has just landed, so title, description, version and icon
        // describe the same content as the manifest recorded with them.
        const auto front = read_skill_md_front_matter(library_folder);
        auto recorded = refresh_library_skill_record_after_reclaim(c, skill.id, front.name, front.description,
                                                                   front.version, front.icon, manifest, deployment_id);
        // The new content is already in place here, so it has to be removed before the snapshot
        // can move back, because the rename refuses an occupied path. Nothing unique is lost: the
        // project copy still holds the same files.
        if (!recorded) {
            (void)steps.remove_all(library_folder);
            auto restored = steps.rename_noreplace(snapshot, library_folder);
            return std::unexpected(restore_text(texts.record_failed, recorded.error(), snapshot, restored));
        }
        (void)steps.remove_all(snapshot);
        // A snapshot that could not be deleted does not turn the result into a failure, since the
        // record already points at the new content.
        return {};
    });
}

}  // namespace

// The match is exact and case-sensitive, so an empty word or "Keep_Target" gets the error and no
// choice is assumed.
std::expected<DivergenceChoice, std::string> parse_divergence_choice(std::string_view word) {
    if (word == "keep_target") return DivergenceChoice::KeepTarget;
    if (word == "use_library") return DivergenceChoice::UseLibrary;
    if (word == "keep_both") return DivergenceChoice::KeepBoth;
    return std::unexpected(fmt::format("未知分叉处置: {}", word));
}

std::expected<void, std::string> refresh_library_skill_record_after_reclaim(
    db::Connection& c, std::string_view library_skill_id, const std::optional<std::string>& title,
    const std::optional<std::string>& description, const std::optional<std::string>& version,
    const std::optional<std::string>& icon, const records::SkillManifest& manifest, std::string_view deployment_id) {
    std::string new_title;
    // An empty title counts as a missing one. Both fall back to the stored title, so a SKILL.md
    // without a name does not blank the one already recorded.
    if (title && !title->empty()) new_title = *title;
    else {
        TRY_ASSIGN(stored, stored_title(c, library_skill_id));
        new_title = std::move(stored);
    }
    const auto manifest_json = records::json::to_json(manifest);
    TRY(db::update_library_skill_manifest_fields(c, library_skill_id, new_title, description, version,
                                                 manifest.content_hash, manifest_json));
    TRY(db::set_author_icon_unless_custom(c, library_skill_id, trim_optional_text(icon)));
    // The deployment gets the same hash that the library row has just received. Copy, deployed and
    // library hashes then all agree, and the next comparison finds nothing to do.
    TRY(db::update_deployment_health(c, deployment_id, DeploymentHealth::Ok, manifest.content_hash, std::nullopt));
    return {};
}

// Pulls only when the copy alone has changed since the last deployment. The library is hashed from
// its folder and not taken from its row, so an edit made there that is not yet recorded still
// counts as a library change.
std::expected<records::ProjectDeploymentResult, std::string> reclaim_project_copy(
    db::Connection& c, const path& library_root, std::string_view library_skill_id, std::string_view project_root,
    desktop::ThreadPool& pool, const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(place, load_project_place(c, library_root, library_skill_id, project_root));
    const path copy(place.row.target_path);
    auto copy_manifest = sync::build_skill_manifest(copy, pool);
    if (!copy_manifest)
        return std::unexpected(
            fmt::format("无法读取项目技能目录 {}: {}", place.row.target_path, copy_manifest.error()));
    TRY_ASSIGN(library_manifest, sync::build_skill_manifest(place.library_folder, pool));
    // In the checks below t is the copy now, d the hash last deployed and l the library now. With
    // d = A: t = A and l = A is already in step; t = A and l = B asks for a push first; t = B and
    // l = B already match; t = B and l = C is a conflict; only t = B and l = A goes on to the
    // pull.
    const auto& t = copy_manifest->content_hash;
    const auto& d = place.row.deployed_hash;
    const auto& l = library_manifest.content_hash;
    if (t == d && l == d) return ok_result(place.row);
    if (t == d) return std::unexpected(std::string("库内容更新于项目副本，请先推送再收回"));
    // Both sides hold the same content although the deployed hash differs, so there is nothing to
    // move, and the row is left as it is.
    if (t == l) return ok_result(place.row);
    // The order of the checks matters: by this line t is known to differ from both d and l, so a
    // library that also moved away from d means that both sides were edited.
    if (l != d) return std::unexpected(std::string("项目与库内容均被修改，请使用冲突三选一处理"));

    // Reading the copy's files before the replacement begins means that a read failure leaves the
    // library folder untouched.
    TRY_ASSIGN(contents, sync::collect_manifest_file_contents(copy, *copy_manifest));
    static constexpr ReplaceTexts texts{project_snapshot_prefix, "无法创建收回前快照: {}", "收回失败", "收回记录失败"};
    TRY(replace_library_folder(c, library_root, place.skill, place.library_folder, *copy_manifest, contents,
                               place.row.id, texts, steps));
    return ok_result(place.row);
}

// The mirror of the pull: the copy is overwritten only while it still holds what was last
// deployed. A local edit is refused here and left to the three-way choice.
std::expected<records::ProjectDeploymentResult, std::string> push_library_to_project_copy(
    db::Connection& c, const path& library_root, std::string_view library_skill_id, std::string_view project_root,
    desktop::ThreadPool& pool, const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(place, load_project_place(c, library_root, library_skill_id, project_root));
    // The library row is brought up to date from the folder first, and the comparison uses the
    // refreshed hash instead of the one loaded with the place, which may predate an edit of the
    // folder.
    TRY_ASSIGN(refreshed, refresh_library_skill_record(c, library_root, place.skill, pool));
    TRY_ASSIGN(library_manifest, sync::build_skill_manifest(place.library_folder, pool));
    const path copy(place.row.target_path);
    auto copy_manifest = sync::build_skill_manifest(copy, pool);
    const auto& d = place.row.deployed_hash;
    const auto& l = refreshed.content_hash;
    // A copy whose manifest cannot be built, such as a deleted one, has no hash to compare, so
    // these checks are passed over and the push goes on to the overwrite step.
    if (copy_manifest) {
        const auto& t = copy_manifest->content_hash;
        if (t == d && l == d) return ok_result(place.row);
        if (t != d && t == l) return ok_result(place.row);
        // With d = A: t = B and l = B has already returned above, while t = B and l = A or C stops
        // here. What remains is t = A and l = B, the plain push.
        if (t != d) return std::unexpected(std::string("项目副本有本地修改或与库内容分叉，禁止推送覆盖，请先处理冲突"));
    }
    TRY_ASSIGN(contents, sync::collect_manifest_file_contents(place.library_folder, library_manifest));
    TRY(sync::check_copy_paths(place.library_folder, copy));
    TRY(sync::overwrite_copy_or_refuse(copy, library_manifest, contents, steps));
    // Recorded after the files have landed, so the row does not claim content that was never
    // written. If this update fails, the copy already matches the library, and a repeated push
    // finds t equal to l and returns Ok.
    TRY(db::update_deployment_health(c, place.row.id, DeploymentHealth::Ok, library_manifest.content_hash,
                                     std::nullopt));
    return ok_result(place.row);
}

// Compares nothing and replaces whatever the project copy holds, so the caller must already have
// established that the copy may go. resolve_project_divergence_choice does this by its status
// check.
std::expected<void, std::string> overwrite_project_copy_from_library(db::Connection& c, const path& library_folder,
                                                                     const path& project_copy,
                                                                     std::string_view deployment_id,
                                                                     desktop::ThreadPool& pool,
                                                                     const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(manifest, sync::build_skill_manifest(library_folder, pool));
    TRY_ASSIGN(contents, sync::collect_manifest_file_contents(library_folder, manifest));
    TRY(sync::check_copy_paths(library_folder, project_copy));
    auto parent = platform::fs::parent_of(project_copy);
    // The parent holds both the new copy's swap and the parked old one, so a path without a usable
    // parent is refused before anything moves.
    if (!parent || parent->empty()) return std::unexpected(std::string("目标缺少父目录"));
    TRY_ASSIGN(deployed_hash, c.query_optional_value<std::string>(
                                  "SELECT deployed_hash FROM skill_deployments WHERE id = ?1", deployment_id));
    // The project's copy is the user's edit, dropped on the user's word: it stays parked until the
    // deployment records the library's content, and the journal says where, so that a start after a
    // stop in between either finishes the choice or puts the edit back.
    const std::string swap_id = platform::new_uuid_text();
    JournalledOperation operation;
    operation.row.operation_type = db::LibraryOperationKind::LibraryProjectOverwrite;
    // This field carries the deployment's id and not a path. Recovery uses it to look up the
    // deployment's current hash.
    operation.row.source_path = std::string(deployment_id);
    operation.row.target_path = text::path_to_display_string(project_copy);
    // This must name the very place where the swap parks the old copy, which is why the same
    // parent and swap_id are passed to swap_dir_keeping_backup. Recovery has only this path to
    // find the user's edit by.
    operation.row.snapshot_path = text::path_to_display_string(*parent /
                                                               (std::string(sync::swap_backup_prefix) + swap_id));
    operation.row.source_hash = manifest.content_hash;
    // The old hash lets recovery tell a finished overwrite from an unfinished one. With old hash A
    // and library content C, a row that reads C after a restart means the parked copy can go, and
    // a row that still reads A means it goes back. Were both hashes equal, the row would look the
    // same before and after, so recovery does not take that as finished.
    operation.row.target_hash = deployed_hash;
    return run_journalled(c, operation, [&](const std::string&) -> std::expected<void, std::string> {
        TRY_ASSIGN(parked, sync::swap_dir_keeping_backup(project_copy, *parent, *parent, manifest.files, contents,
                                                         swap_id, steps));
        if (auto w = db::update_deployment_health(c, deployment_id, DeploymentHealth::Ok, manifest.content_hash,
                                                  std::nullopt);
            !w) {
            // The library's copy must be gone before the edit can return, because the rename does
            // not overwrite. If the removal fails, the rename is skipped and the edit stays
            // parked.
            if (parked && steps.remove_all(project_copy)) (void)steps.rename_noreplace(*parked, project_copy);
            return std::unexpected(database_text(w.error()));
        }
        // There is no parked folder when nothing stood at the place, as after keep-both has moved
        // the copy away.
        if (parked) (void)steps.remove_all(*parked);
        return {};
    });
}

// Differs from the pull in that it checks no hashes: the caller has already found the copy
// diverged, and the library's own changes are dropped on the user's choice. The copy is read in
// full before the library folder is parked.
std::expected<void, std::string> dispose_diverged_project_copy(db::Connection& c, const path& library_root,
                                                               const records::LibrarySkillRecord& record,
                                                               const path& project_copy, std::string_view deployment_id,
                                                               desktop::ThreadPool& pool,
                                                               const platform::fs::FsSteps& steps) {
    auto manifest = sync::build_skill_manifest(project_copy, pool);
    if (!manifest)
        return std::unexpected(
            fmt::format("无法读取项目技能 {}: {}", text::path_to_text_lossy(project_copy), manifest.error()));
    TRY_ASSIGN(contents, sync::collect_manifest_file_contents(project_copy, *manifest));
    TRY_ASSIGN(library_folder, join_library_rel_path(library_root, record.rel_path));
    static constexpr ReplaceTexts texts{divergence_snapshot_prefix, "无法创建快照: {}", "处置失败", "处置记录失败"};
    return replace_library_folder(c, library_root, record, library_folder, *manifest, contents, deployment_id, texts,
                                  steps);
}

namespace {

// The project's side of a keep-both goes where no agent loads skills from, so that the project's
// agents never see two skills of one name.
path kept_folder(std::string_view project_root) { return path(project_root) / ".agents" / "kept"; }

// Whether the project's kept folder holds a copy of this place set aside by keep-both.
bool kept_side_exists(std::string_view project_root, const std::string& name) {
    // The dash ends the name, so a search for "pdf" does not match a folder called "pdfs-1".
    const auto prefix = name + "-";
    auto listing = platform::fs::list_dir(kept_folder(project_root));
    // A kept folder that cannot be listed, for instance because it does not exist yet, counts as
    // holding nothing, and the missing copy is then refused as not diverged.
    if (!listing) return false;
    return std::any_of(listing->entries.begin(), listing->entries.end(), [&](const auto& entry) {
        return entry.type == platform::fs::EntryType::Directory && entry.name.starts_with(prefix);
    });
}

}  // namespace

// Works out the copy's health afresh from the disk instead of relying on the stored status, so a
// choice made on an outdated view is refused once the sides are no longer diverged.
std::expected<records::ProjectDeploymentResult, std::string> resolve_project_divergence_choice(
    db::Connection& c, const path& library_root, std::string_view library_skill_id, std::string_view project_root,
    DivergenceChoice choice, desktop::ThreadPool& pool, const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(place, load_project_place(c, library_root, library_skill_id, project_root));
    const path copy(place.row.target_path);
    auto copy_manifest = sync::build_skill_manifest(copy, pool);
    auto library_manifest = sync::build_skill_manifest(place.library_folder, pool);
    // An unreadable library folder falls back to the hash in its record, so the status can still
    // be worked out.
    const std::string l = library_manifest ? library_manifest->content_hash : place.skill.content_hash;
    const auto status = copy_manifest ? copy_health(copy_manifest->content_hash, place.row.deployed_hash, l)
                                      : DeploymentHealth::TargetMissing;
    // A keep-both run that stopped after setting the project's side aside left the place empty:
    // the project's edit is safe in its kept folder, and what remains is the library's copy.
    if (choice == DivergenceChoice::KeepBoth && status == DeploymentHealth::TargetMissing) {
        TRY_ASSIGN(parts, split_place(copy));
        if (kept_side_exists(project_root, parts.name)) {
            TRY(overwrite_project_copy_from_library(c, place.library_folder, copy, place.row.id, pool, steps));
            return ok_result(place.row);
        }
    }
    if (status != DeploymentHealth::Diverged)
        return std::unexpected(fmt::format("当前项目状态不是分叉，无需三选一: {}", records::json::enum_word(status)));

    switch (choice) {
        case DivergenceChoice::KeepTarget:
            TRY(dispose_diverged_project_copy(c, library_root, place.skill, copy, place.row.id, pool, steps));
            break;
        case DivergenceChoice::UseLibrary:
            TRY(overwrite_project_copy_from_library(c, place.library_folder, copy, place.row.id, pool, steps));
            break;
        case DivergenceChoice::KeepBoth: {
            TRY_ASSIGN(parts, split_place(copy));
            // The edit is moved aside before the library's content is written. A failure here
            // returns with no overwrite begun.
            auto kept = move_into_kept_folder(copy, kept_folder(project_root), parts.name, steps);
            if (!kept)
                return std::unexpected(fmt::format("无法保留项目副本: {}", platform::os_error_text(kept.error())));
            // The place is empty now, so this fills it and has no old copy to park. If it fails,
            // the edit stays in the kept folder, and choosing keep-both again finds the target
            // missing and finishes through the branch near the top.
            TRY(overwrite_project_copy_from_library(c, place.library_folder, copy, place.row.id, pool, steps));
            auto answer = ok_result(place.row);
            answer.preserved_path = text::path_to_display_string(*kept);
            return answer;
        }
    }
    return ok_result(place.row);
}

}  // namespace orvane_lib::library
