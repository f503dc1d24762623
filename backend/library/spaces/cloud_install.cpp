/*
 * Turns a checked cloud skill download into a library folder, its database rows and its
 * deployments. The landing is chosen first, and the refusals the user may override are raised
 * before anything is written. One of three writers then runs: a new space folder, an in-place
 * rewrite, or a forced managed update when a re-install meets local edits. Each of them applies
 * the cloud listing after the content and its records, and the deployment comes last because it
 * needs the final rel_path. The two public install entries share this path; one of them adds the
 * database lock and a journal row around it.
 */
#include "backend/library/spaces/cloud_install.hpp"

#include <chrono>

#include <fmt/format.h>

#include "backend/adapters/detection.hpp"
#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/db/local_management/versions_repo.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/private_folders.hpp"
#include "backend/library/core/skill_md.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deploy_to_targets.hpp"
#include "backend/library/spaces/cloud_listing.hpp"
#include "backend/library/spaces/cloud_update.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/icon_tone.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/sync/download_check.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/slugs.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using std::filesystem::path;

namespace {

// The id follows the prefix directly, so skill "abc" gives "install-collision:abc", and a reader
// gets the id back by cutting off the prefix.
std::string collision(std::string_view id) { return fmt::format("{}{}", install_collision_prefix, id); }
std::string local_changes(std::string_view id) { return fmt::format("{}{}", local_changes_prefix, id); }

// The oldest library skill of this workspace's space holding the same content or the same plain
// folder name: the only skill an unattributed install may land on, once the user confirms.
std::expected<std::optional<records::LibrarySkillRecord>, std::string> find_overwrite_candidate(
    db::Connection& c, std::string_view workspace_id, std::string_view content_hash, std::string_view plain_slug) {
    // The query searches the whole library, by digest or by slug; the workspace is filtered in the
    // loop below. Sorting by created_at and then id keeps the choice the same when two rows share
    // a creation time.
    TRY_ASSIGN(stmt,
               c.prepare(db::library_skill_select(
                   "FROM library_skills l WHERE l.content_hash = ?1 OR l.slug = ?2 ORDER BY l.created_at, l.id")));
    TRY(stmt.bind_all(content_hash, plain_slug));
    // The closing slash matters: without it, workspace "w1" would also match folders of "w12".
    const std::string space_prefix = fmt::format(".spaces/{}/", workspace_id);
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) return std::nullopt;
        TRY_ASSIGN(record, db::read_library_skill_row(stmt));
        // Rows of other workspaces, and rows outside ".spaces", are passed over. As the rows come
        // oldest first, the first one to get past this line is the answer.
        if (!record.rel_path.starts_with(space_prefix)) continue;
        // Tags come from a query of their own, so they are loaded just for the row that is
        // returned.
        TRY_ASSIGN(tags, db::load_library_skill_tags(c, record.id));
        record.tags = std::move(tags);
        return record;
    }
}

// A folder name in the workspace's space is taken by a row at its rel_path or by anything at all
// at its place, a dangling link included; a name that cannot form a rel_path counts as taken.
bool space_slug_taken(db::Connection& c, const path& library_root, std::string_view workspace_id,
                      std::string_view slug) {
    auto rel_path = space_entity_rel_path(workspace_id, slug);
    if (!rel_path) return true;
    // A failed query counts as taken, like a found row. The cost is a different folder name,
    // whereas treating the failure as free could put two skills on one rel_path.
    auto row = db::find_library_skill_by_rel_path(c, *rel_path);
    if (!row || row->has_value()) return true;
    auto joined = join_library_rel_path(library_root, *rel_path);
    if (!joined) return true;
    auto type = fs::entry_type(*joined);
    // The name is free only when the lookup fails with "not found". Another error, such as a
    // denied access, leaves open what is there and so counts as taken.
    return type.has_value() || !fs::is_not_found(type.error());
}

// The target folders the deployment will write, for the collision test; an instance that cannot
// be resolved is left out (the deployment reports it).
std::vector<path> install_target_paths(const CloudInstallRequest& request, std::string_view slug,
                                       const std::vector<records::AgentInstance>& agents) {
    // Agent targets come first, then project targets, each in the order of the request, so the
    // collision reported is that of the first conflicting target in that order.
    std::vector<path> out;
    for (const auto& id : request.target_instance_ids) {
        if (auto dir = resolve_agent_skill_dir(agents, id)) out.push_back(*dir / std::string(slug));
    }
    // Project roots need no lookup: root "/p" with slug "foo" gives "/p/.agents/skills/foo".
    for (const auto& root : request.target_project_roots)
        out.push_back(path(root) / ".agents" / "skills" / std::string(slug));
    return out;
}

// Stops at the first conflict. The id in the refusal is that of the skill found at the target, not
// of the one being installed.
std::expected<void, std::string> check_target_collisions(db::Connection& c, const std::vector<path>& targets,
                                                         std::string_view library_skill_id) {
    for (const auto& target : targets) {
        TRY_ASSIGN(other, find_conflicting_skill_at_target(c, target, library_skill_id));
        if (other) return std::unexpected(collision(*other));
    }
    return {};
}

// A re-install never silently replaces what the user changed in the library folder since the
// installed version: whether the folder's digest now differs from the attribution's base digest.
std::expected<bool, std::string> has_local_changes(db::Connection& c, const path& library_root,
                                                   const records::LibrarySkillRecord& skill,
                                                   const CloudInstallRequest& request, desktop::ThreadPool& pool) {
    // Without an attribution there is no base digest to compare with, so nothing can count as an
    // edit.
    TRY_ASSIGN(attribution, db::load_skill_attribution(c, skill.id, request.owner_user_id));
    if (!attribution) return false;
    TRY_ASSIGN(folder, join_library_rel_path(library_root, skill.rel_path));
    // A missing or otherwise unusable folder holds no edits to protect. Answering false sends the
    // re-install on to prepare_install_target, which recreates the folder or reports it.
    if (probe_path_kind(folder) != SkillFolderState::Usable) return false;
    TRY_ASSIGN(manifest, sync::build_skill_manifest(folder, pool));
    // The comparison is with the installed version, not with the one being installed. With base
    // h1, a folder at h1 is unchanged even if the download is h2, while a folder at h2 counts as
    // edited even if the download is h2 too.
    return manifest.content_hash != attribution->base_hash;
}

}  // namespace

// Clearing the vector at the end leaves the caller with an empty list instead of entries whose
// path and content have been moved out.
sync::ContentSnapshot take_downloaded_files(std::vector<records::DownloadedSkillFile>&& files) {
    sync::ContentSnapshot snapshot;
    snapshot.reserve(files.size());
    for (auto& file : files) snapshot.push_back({std::move(file.path), std::move(file.content), std::nullopt});
    files.clear();
    return snapshot;
}

std::expected<void, std::string> prepare_install_target(const path& library_root, std::string_view rel_path,
                                                        const records::SkillManifest& manifest,
                                                        const sync::ContentSnapshot& snapshot,
                                                        const fs::FsSteps& steps) {
    TRY_ASSIGN(folder, join_library_rel_path(library_root, rel_path));
    // Something exists at the place, links followed, so its content is swapped instead of being
    // staged as a new folder.
    if (fs::status_followed(folder)) {
        return swap_manifest_into_library_folder(library_root, rel_path, manifest, snapshot, steps);
    }
    // "foo" and ".spaces/w1/foo" may be created anew; "group/foo" may not, and ends in the error
    // below when its folder is gone.
    const bool recreatable = rel_path.find('/') == std::string_view::npos || rel_path.starts_with(".spaces/");
    // Both conditions are needed: a recreatable path whose state is anything but DirMissing also
    // falls through to the error, so staging does not run over an unclear place.
    if (recreatable && probe_path_kind(folder) == SkillFolderState::DirMissing) {
        TRY(stage_into_library(library_root, rel_path, manifest, snapshot, steps));
        return {};
    }
    return std::unexpected(fmt::format("库实体缺失: {}", text::path_to_text_lossy(folder)));
}

std::expected<std::optional<std::string>, std::string> record_cloud_install(db::Connection& c,
                                                                            std::string_view library_skill_id,
                                                                            const CloudInstallRequest& request,
                                                                            const path& folder) {
    // One digest goes into both the attribution and the library row. has_local_changes later
    // compares the folder with the attribution's copy, so the folder must already hold the new
    // content when this runs.
    const auto& digest = request.manifest.content_hash;
    TRY(c.execute(db::LIBRARY_SKILL_ATTRIBUTION_UPSERT, library_skill_id, request.owner_user_id, request.cloud_skill_id,
                  request.workspace_id, request.workspace_type, request.cloud_version_id, digest));
    // The stored texts are needed for the title fallback, and loading them also shows whether the
    // row exists at all.
    TRY_ASSIGN(stored, db::load_library_skill_stored_texts(c, library_skill_id));
    if (!stored) return std::unexpected(std::string("库记录不存在"));
    const auto front_matter = read_skill_md_front_matter(folder);
    // A SKILL.md without a name keeps the stored title. Description and version have no such
    // fallback and are passed on as the front matter gives them, absent values included.
    const std::string title = front_matter.name.value_or(stored->title);
    TRY(db::update_library_skill_manifest_fields(c, library_skill_id, title, front_matter.description,
                                                 front_matter.version, digest,
                                                 records::json::to_json(request.manifest)));
    // The icon is handed back rather than stored here, because apply_install_listing sets it after
    // the cloud listing.
    return front_matter.icon;
}

std::expected<void, std::string> apply_install_listing(db::Connection& c, std::string_view library_skill_id,
                                                       std::string_view owner_user_id,
                                                       const std::optional<records::CloudSkillListing>& listing,
                                                       bool replace, const std::optional<std::string>& icon) {
    // The listing goes first and the author icon second, so the icon step works on the row as the
    // listing left it. If the listing fails, the icon is not touched.
    TRY(apply_cloud_listing_to_library_skill(c, library_skill_id, owner_user_id, listing, replace));
    TRY(db::set_author_icon_unless_custom(c, library_skill_id, icon));
    return {};
}

namespace {

// Where the install lands: the owner's earlier install of the cloud skill, a confirmed occupant of
// the workspace's space, or (neither) a new skill with a fresh id and a free folder name.
struct InstallLanding {
    // Set for a re-install and for a confirmed overwrite alike; `reinstall` tells the two apart.
    // Empty means a new skill.
    std::optional<records::LibrarySkillRecord> existing;
    bool reinstall = false;
    std::string library_skill_id;
    // For an existing skill this is its stored slug, so a changed directory_name in the request
    // does not rename the folder or the deployed copies.
    std::string slug;
};

std::expected<InstallLanding, std::string> choose_landing(db::Connection& c, const path& library_root,
                                                          const CloudInstallRequest& request) {
    // The owner's attribution is looked up first and wins over a match by content or folder name.
    // A re-install therefore stays with its skill and never reaches the overwrite question.
    TRY_ASSIGN(attributed, db::find_attributed_library_skill(c, request.owner_user_id, request.cloud_skill_id));
    InstallLanding landing{std::move(attributed), false, {}, {}};
    landing.reinstall = landing.existing.has_value();
    if (!landing.reinstall) {
        // The predicate reports no name as taken, so the allocator returns the plain slug without
        // working around occupants. That is the name an occupant would hold, which makes it the
        // right one to search for.
        const auto plain_slug = sync::allocate_unique_slug(request.directory_name,
                                                           [](std::string_view) { return false; });
        TRY_ASSIGN(candidate,
                   find_overwrite_candidate(c, request.workspace_id, request.manifest.content_hash, plain_slug));
        // Asking happens before any write. The repeated request with confirm_overwrite runs the
        // same search again and then takes the candidate as its landing.
        if (candidate && !request.confirm_overwrite) return std::unexpected(collision(candidate->id));
        landing.existing = std::move(candidate);
    }
    if (landing.existing) {
        landing.library_skill_id = landing.existing->id;
        landing.slug = landing.existing->slug;
    } else {
        // The id is made up front because the collision check, the row, the attribution and the
        // deployment all have to use the same one.
        landing.library_skill_id = platform::new_uuid_text();
        // Here the predicate is the real one: the allocator tries names until one is free both in
        // the database and on disk.
        landing.slug = sync::allocate_unique_slug(request.directory_name, [&](std::string_view candidate) {
            return space_slug_taken(c, library_root, request.workspace_id, candidate);
        });
    }
    return landing;
}

// A new space folder through staging, then its row and attribution in one transaction (the folder
// is removed again when that fails), then the listing. Returns the rel_path.
std::expected<std::string, std::string> install_new_skill(db::Connection& c, const path& library_root,
                                                          const CloudInstallRequest& request,
                                                          const InstallLanding& landing,
                                                          const sync::ContentSnapshot& snapshot,
                                                          const fs::FsSteps& steps) {
    TRY_ASSIGN(rel_path, space_entity_rel_path(request.workspace_id, landing.slug));
    // The journal learns the destination before staging starts, so a run that breaks off later
    // leaves a row naming the folder it was about to create. Without a journal id the step is
    // skipped.
    if (request.journal_id) {
        TRY_ASSIGN(place, join_library_rel_path(library_root, rel_path));
        TRY(db::note_library_operation_places(c, *request.journal_id, std::nullopt, text::path_to_display_string(place),
                                              std::nullopt));
    }
    TRY_ASSIGN(folder, stage_into_library(library_root, rel_path, request.manifest, snapshot, steps));
    // The texts are read back from the landed folder, so the row describes what is really on disk.
    const auto front_matter = read_skill_md_front_matter(folder);

    db::CloudInstallRecords values;
    auto& row = values.record;
    row.id = landing.library_skill_id;
    row.slug = landing.slug;
    row.rel_path = rel_path;
    // With no name in the front matter the slug serves as the title, since a new skill has no
    // stored title to keep.
    row.title = front_matter.name.value_or(landing.slug);
    row.description = front_matter.description;
    row.version = front_matter.version;
    // A blank icon is treated like a missing one: neither the icon nor its Author source is set.
    if (front_matter.icon && !text::is_blank(*front_matter.icon)) {
        row.icon = front_matter.icon;
        row.icon_source = records::IconSource::Author;
    }
    // The tone is derived from the digest and the slug, so no choice has to be stored or asked
    // for.
    row.icon_tone = records::default_icon_tone(request.manifest.content_hash, landing.slug);
    row.display_style = records::DisplayStyle::Icon;
    row.content_hash = request.manifest.content_hash;
    row.manifest_json = records::json::to_json(request.manifest);
    row.created_at = {now_text()};
    // Both times are copied from one reading of the clock, so a fresh skill has equal created and
    // updated times.
    row.updated_at = row.created_at;
    values.manifest = request.manifest;
    values.attribution = {request.owner_user_id, request.cloud_skill_id, request.workspace_id, request.workspace_type,
                          request.cloud_version_id};
    // A folder left behind without a row would make space_slug_taken report its name as occupied,
    // and the next attempt would land under another name. The commit error is what the caller
    // gets, whatever the removal returns.
    if (auto committed = db::commit_cloud_install_records(c, values); !committed) {
        (void)steps.remove_all(folder);
        return std::unexpected(fmt::format("库记录写入失败，已清理库目录: {}", committed.error()));
    }
    // This runs after the commit, so an error here fails the call while the folder and its rows
    // stay. A second attempt then finds the attribution and goes the re-install way.
    TRY(apply_cloud_listing_to_library_skill(c, landing.library_skill_id, request.owner_user_id, request.listing,
                                             false));
    return rel_path;
}

// The existing skill's folder rewritten in place, then its records and the listing (replace mode
// for an overwrite, fill for a re-install).
std::expected<void, std::string> install_over_existing(db::Connection& c, const path& library_root,
                                                       const CloudInstallRequest& request,
                                                       const InstallLanding& landing,
                                                       const sync::ContentSnapshot& snapshot,
                                                       const fs::FsSteps& steps) {
    // The path is taken from the stored row and not built from the workspace and slug, so a skill
    // that lies outside ".spaces" is rewritten where it is.
    const auto& rel_path = landing.existing->rel_path;
    // Content first, records second: when the swap fails, no row yet claims the new version.
    TRY(prepare_install_target(library_root, rel_path, request.manifest, snapshot, steps));
    TRY_ASSIGN(folder, join_library_rel_path(library_root, rel_path));
    TRY_ASSIGN(icon, record_cloud_install(c, landing.library_skill_id, request, folder));
    // `!reinstall` is the replace flag. An occupant taken over gets the listing of its new cloud
    // skill; a re-install just has gaps filled.
    return apply_install_listing(c, landing.library_skill_id, request.owner_user_id, request.listing,
                                 !landing.reinstall, icon);
}

// The confirmed re-install over the user's edits: the edited folder is kept as a download
// snapshot, as a managed update keeps it, under a journal row of its own so that a start after a
// crash before the commit puts the edited folder back. Then the listing, as any re-install.
std::expected<void, std::string> install_over_local_edits(db::Connection& c, const path& library_root,
                                                          const CloudInstallRequest& request,
                                                          const InstallLanding& landing,
                                                          const sync::ContentSnapshot& snapshot,
                                                          desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    CloudUpdateRequest update;
    update.owner_user_id = request.owner_user_id;
    update.library_skill_id = landing.library_skill_id;
    update.manifest = request.manifest;
    update.cloud_version_id = request.cloud_version_id;
    // Forcing is right here because an edited folder gets this far only after confirm_overwrite;
    // the caller returns "local-changes:" otherwise.
    update.force = true;
    TRY(run_journalled(c, cloud_update_operation(update), [&](const std::string& journal_id) {
        // The journal id exists only once run_journalled has opened the row, so it is filled in
        // inside the callback. This row is separate from the one request.journal_id may name.
        update.journal_id = journal_id;
        return update_cloud_skill_content(c, library_root, update, snapshot, pool, steps);
    }));
    // The icon has to be read after the update, when the folder holds the new SKILL.md; before it,
    // the edited one would be read.
    TRY_ASSIGN(folder, join_library_rel_path(library_root, landing.existing->rel_path));
    const auto icon = read_skill_md_front_matter(folder).icon;
    return apply_install_listing(c, landing.library_skill_id, request.owner_user_id, request.listing, false, icon);
}

// The install of a download already checked against its manifest.
std::expected<records::CloudInstallResult, std::string> install_checked_download(
    db::Connection& c, const path& library_root, CloudInstallRequest request,
    const std::vector<records::AgentInstance>& agents, const InstallDeployer& deploy, desktop::ThreadPool& pool,
    const fs::FsSteps& steps) {
    if (!manifest_lists_skill_md(request.manifest)) return std::unexpected(std::string("技能缺少 SKILL.md"));
    // From here on request.files is empty and the snapshot is the one copy of the content,
    // whichever writer takes it.
    const auto snapshot = take_downloaded_files(std::move(request.files));

    TRY_ASSIGN(landing, choose_landing(c, library_root, request));
    bool edited = false;
    // Edits are looked for only on a re-install. A confirmed occupant was never installed from
    // this cloud skill by this owner, so it has no base to measure edits against.
    if (landing.reinstall) {
        TRY_ASSIGN(changed, has_local_changes(c, library_root, *landing.existing, request, pool));
        edited = changed;
    }
    // Both refusals come before the first write, so a refused install leaves the library as it
    // was. Local edits are reported first; a target collision shows up only when there are none.
    // One confirmation covers both.
    if (!request.confirm_overwrite) {
        if (edited) return std::unexpected(local_changes(landing.library_skill_id));
        TRY(check_target_collisions(c, install_target_paths(request, landing.slug, agents), landing.library_skill_id));
    }

    std::string rel_path;
    if (landing.existing) {
        // With confirmation given, edited folders take the route that keeps a snapshot, and
        // unedited ones are rewritten directly.
        if (edited) TRY(install_over_local_edits(c, library_root, request, landing, snapshot, pool, steps));
        else TRY(install_over_existing(c, library_root, request, landing, snapshot, steps));
        rel_path = landing.existing->rel_path;
    } else {
        TRY_ASSIGN(new_rel_path, install_new_skill(c, library_root, request, landing, snapshot, steps));
        rel_path = std::move(new_rel_path);
    }

    // The initialiser is positional: the two target lists have the same type, as do the id texts,
    // so reordering the fields of InstallDeployment would compile and mix them up.
    const InstallDeployment deployment{
        landing.library_skill_id,  rel_path,           request.target_instance_ids, request.target_project_roots,
        request.confirm_overwrite, request.device_key, request.owner_user_id};
    // An empty std::function tests false, which selects the default deployer. The library part is
    // finished by now, and an error here does not undo it.
    TRY_ASSIGN(deployments, deploy ? deploy(c, library_root, deployment, agents)
                                   : default_install_deployer(pool)(c, library_root, deployment, agents));
    return records::CloudInstallResult{landing.library_skill_id, std::move(deployments)};
}

}  // namespace

InstallDeployer default_install_deployer(desktop::ThreadPool& pool) {
    // The pool is captured by reference, so it must outlive the returned deployer.
    return [&pool](db::Connection& c, const path& library_root, const InstallDeployment& d,
                   const std::vector<records::AgentInstance>& agents) {
        const DeployRequest request{d.target_instance_ids, d.target_project_roots, d.confirm_overwrite, d.device_key,
                                    d.owner_user_id};
        return deploy_library_skill_for_install(c, d.library_skill_id, library_root, d.rel_path, request, agents, pool);
    };
}

std::expected<records::CloudInstallResult, std::string> install_cloud_skill(
    db::Connection& c, const path& library_root, CloudInstallRequest request,
    const std::vector<records::AgentInstance>& agents, const InstallDeployer& deploy, desktop::ThreadPool& pool,
    const fs::FsSteps& steps) {
    // Validation must come before the move, as it reads the files that install_checked_download
    // then takes over.
    TRY(sync::validate_downloaded_skill(request.manifest, request.files));
    return install_checked_download(c, library_root, std::move(request), agents, deploy, pool, steps);
}

std::expected<records::CloudInstallResult, std::string> install_cloud_download(db::DatabaseState& db,
                                                                               const path& library_root,
                                                                               CloudInstallRequest request,
                                                                               desktop::ThreadPool& pool) {
    TRY(sync::validate_downloaded_skill(request.manifest, request.files));
    // The lock is held until the function returns, so detection, journal, file writes and
    // deployment run as one turn on the connection.
    TRY_ASSIGN(connection, db.connection.lock());
    const auto agents = adapters::detect_agents_sorted();
    JournalledOperation operation;
    operation.row.operation_type = db::LibraryOperationKind::CloudInstall;
    // For this operation kind the source path field carries the cloud skill id, not a file system
    // path.
    operation.row.source_path = request.cloud_skill_id;
    operation.row.source_hash = request.manifest.content_hash;
    operation.error_text = JournalErrorText::Message;
    // This text is for the case where the install itself succeeded but the skill id could not be
    // added to the journal row afterwards.
    operation.skill_backfill_failure = "安装已完成，但无法补写操作归属: ";
    return run_journalled(*connection, operation, [&](const std::string& journal_id) {
        // Set before the request is moved on, so that install_new_skill can note its folder under
        // this row. The move also means the callback can do its work just once.
        request.journal_id = journal_id;
        // The checked variant is called directly, since the download was validated above and need
        // not be checked again. The empty braces pass no deployer, which picks the default one.
        return install_checked_download(*connection, library_root, std::move(request), agents, {}, pool,
                                        fs::real_fs_steps());
    });
}

}  // namespace orvane_lib::library
