/*
 * Turns a deploy request into links or copies on disk, with matching database rows, and reports
 * how each went. An agent target with a recorded row goes to refresh_link_row or refresh_copy_row
 * by its mode; one without goes to deploy_new_target, then replace_at_target when replacing is
 * allowed. The agent targets of a request share one LibraryContent, so what they newly deploy is
 * recorded under the same content hash. Project targets go through take_over_project_target when
 * another skill's row is in the way, then ensure_project_deployment. Rows to be displaced are read
 * before the loop that deletes them; intents are recorded after it.
 */
#include "backend/library/deployments/deploy_to_targets.hpp"

#include <map>
#include <utility>

#include <fmt/format.h>

#include "backend/db/local_management/deployment_intents.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_health.hpp"
#include "backend/library/deployments/deployment_support.hpp"
#include "backend/library/deployments/project_deployment.hpp"
#include "backend/library/recovery/interrupted_operations.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/links.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using records::DeploymentHealth;
using records::DeploymentMode;
using records::DeploymentTargetResult;
using records::SkillDeploymentRecord;
using std::filesystem::path;

auto deploy_log() { return desktop::log::target("orvane_lib::commands::library::deployments"); }

DeploymentTargetResult agent_result(std::string_view instance_id) {
    DeploymentTargetResult r;
    r.target_kind = records::DeploymentScope::AgentGlobal;
    r.target_instance_id = std::string(instance_id);
    return r;
}

DeploymentTargetResult failed(DeploymentTargetResult r, std::string error) {
    r.success = false;
    r.error = std::move(error);
    return r;
}

DeploymentTargetResult succeeded(DeploymentTargetResult r, std::string id, std::string target_path) {
    r.deployment_id = std::move(id);
    r.target_path = std::move(target_path);
    r.success = true;
    r.error.reset();
    return r;
}

// Same mapping as check_link in deployment_health.cpp: the two have to stay in step, or one
// untouched link would be stored under a different state depending on which ran last. A link to
// elsewhere counts as LinkBroken, a real folder or file in the link's place as LinkReplaced.
DeploymentHealth link_health(sync::TargetOccupancy occupancy) {
    switch (occupancy) {
        case sync::TargetOccupancy::Absent: return DeploymentHealth::TargetMissing;
        case sync::TargetOccupancy::LinkToSource: return DeploymentHealth::Ok;
        case sync::TargetOccupancy::ForeignLink: return DeploymentHealth::LinkBroken;
        case sync::TargetOccupancy::RealDir:
        case sync::TargetOccupancy::RealFile: return DeploymentHealth::LinkReplaced;
    }
    return DeploymentHealth::LinkBroken;
}

// The library folder's manifest and files, read at most once per request.
class LibraryContent {
public:
    LibraryContent(path folder, desktop::ThreadPool& pool) : folder_(std::move(folder)), pool_(&pool) {}
    const path& folder() const { return folder_; }

    // Reads the folder on the first call and afterwards answers from the cache. A failed read is
    // not kept, so the next target tries again instead of inheriting the error. The pointer leads
    // into this object and stays valid as long as the LibraryContent does, since a filled cache is
    // not replaced.
    std::expected<const records::SkillManifest*, std::string> manifest() {
        if (!manifest_) {
            TRY_ASSIGN(built, sync::build_skill_manifest(folder_, *pool_));
            manifest_ = std::move(built);
        }
        return &*manifest_;
    }
    // Goes through manifest() first, because the manifest's file list decides what is collected.
    // Links need no more than the manifest; refreshing a recorded copy is what asks for the
    // contents, so a request without one does not load them here.
    std::expected<const sync::ContentSnapshot*, std::string> snapshot() {
        TRY_ASSIGN(m, manifest());
        if (!snapshot_) {
            TRY_ASSIGN(read, sync::collect_manifest_file_contents(folder_, *m));
            snapshot_ = std::move(read);
        }
        return &*snapshot_;
    }

private:
    path folder_;
    desktop::ThreadPool* pool_;
    std::optional<records::SkillManifest> manifest_;
    std::optional<sync::ContentSnapshot> snapshot_;
};

// What the per-target helpers share for one request. Its members borrow from the frame of
// deploy_library_skill_to_agents or from that function's caller, so a Context must not outlive the
// call.
struct Context {
    db::Connection& c;
    std::string_view skill_id;
    LibraryContent& library;
    const DeployRequest& request;
    desktop::ThreadPool& pool;
    const fs::FsSteps& steps;
};

// A recorded link: refreshed in place, and rebuilt only when nothing stands where it was.
std::expected<void, std::string> refresh_link_row(Context& ctx, const SkillDeploymentRecord& row) {
    const path target(row.target_path);
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, ctx.library.folder()));
    // The state found is stored before deciding whether to act, so a refused target still shows
    // the reason in its row: a real folder in place of the link is written as LinkReplaced and
    // then answered with the error below. The recorded hash is passed on unchanged, as no content
    // has been written.
    const auto health = link_health(occupancy);
    if (health != row.health_status) {
        TRY(db::update_deployment_health(ctx.c, row.id, health, row.deployed_hash, std::nullopt));
    }
    if (occupancy == sync::TargetOccupancy::LinkToSource) return {};
    if (occupancy != sync::TargetOccupancy::Absent)
        return std::unexpected(
            fmt::format("目标非真空缺（{}），不自动重建，等待用户确认处置", sync::occupancy_name(occupancy)));
    TRY_ASSIGN(parts, split_place(target));
    TRY(sync::check_copy_paths(ctx.library.folder(), target));
    TRY_ASSIGN(manifest, ctx.library.manifest());
    TRY(sync::relink_skill_folder(ctx.library.folder(), parts.parent, parts.name, false, ctx.steps));
    TRY(db::record_deployment_mode_switch(ctx.c, row.id, DeploymentMode::Symlink, manifest->content_hash,
                                          std::nullopt));
    return {};
}

// A recorded copy: rewritten from the library, unless it holds edits of its own and the caller
// did not confirm replacing them.
std::expected<void, std::string> refresh_copy_row(Context& ctx, const SkillDeploymentRecord& row) {
    const path target(row.target_path);
    TRY_ASSIGN(manifest, ctx.library.manifest());
    TRY_ASSIGN(snapshot, ctx.library.snapshot());
    if (!ctx.request.replace_conflicts) {
        // A copy counts as edited only if it matches neither the hash recorded at its last
        // deployment nor the library's. With A recorded and B in the library, a copy at A is
        // merely old and one at B is already current, so both are rewritten; one at C is refused.
        // A copy whose manifest cannot be built, as with a missing folder, is not compared and
        // goes on to the write.
        auto current = sync::build_skill_manifest(target, ctx.pool);
        if (current && current->content_hash != row.deployed_hash && current->content_hash != manifest->content_hash)
            return std::unexpected(std::string("目标副本有本地修改，需确认后才能覆盖"));
    }
    auto parent = fs::parent_of(target);
    if (!parent || parent->empty()) return std::unexpected(std::string("目标缺少父目录"));
    TRY(sync::overwrite_dir_by_swap(target, *parent, *parent, manifest->files, *snapshot, ctx.steps));
    // Written only once the swap has succeeded, because the next edit check compares the copy with
    // this hash; storing it earlier would make a copy that was not rewritten look edited.
    TRY(db::update_deployment_health(ctx.c, row.id, DeploymentHealth::Ok, manifest->content_hash, std::nullopt));
    return {};
}

// Describes what deploy_skill_link did, not what was asked for: path, mode and fallback reason
// come from its outcome, so a link that became a copy is stored as a copy and later goes through
// refresh_copy_row. The three times are one reading of the clock.
SkillDeploymentRecord new_agent_row(std::string_view skill_id, const sync::LinkDeployOutcome& outcome,
                                    const records::AgentInstance& agent, std::string_view content_hash) {
    SkillDeploymentRecord row;
    row.id = platform::new_uuid_text();
    row.library_skill_id = std::string(skill_id);
    // Rows are looked up by this exact text, so find_conflicting_skill_at_target has to convert
    // its path the same way.
    row.target_path = text::path_to_display_string(outcome.target);
    row.scope = records::DeploymentScope::AgentGlobal;
    row.agent_instance_id = agent.instance_id;
    row.tool_type = agent.tool_type;
    row.mode = outcome.mode;
    row.deployed_hash = std::string(content_hash);
    row.health_status = DeploymentHealth::Ok;
    row.fallback_reason = outcome.fallback_reason;
    const auto now = deployment_time_text();
    row.last_checked_at = now;
    row.created_at = now;
    row.updated_at = now;
    return row;
}

// Takes a place over for this skill: whatever stands there is moved aside first, the other
// skills' rows go and the new row comes in one transaction, and a failure anywhere puts the
// occupant and the rows back.
std::expected<SkillDeploymentRecord, std::string> replace_at_target(Context& ctx, const path& skill_dir,
                                                                    const std::string& name, const path& target,
                                                                    const records::AgentInstance& agent) {
    TRY_ASSIGN(manifest, ctx.library.manifest());
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, ctx.library.folder()));
    std::optional<path> parked;
    // Real folders and links, even one already leading to this library folder, are parked. An
    // empty place has nothing to move and a plain file stays where it is, so put_back does nothing
    // for either.
    if (occupancy != sync::TargetOccupancy::Absent && occupancy != sync::TargetOccupancy::RealFile) {
        TRY(sync::check_copy_paths(ctx.library.folder(), target));
        TRY_ASSIGN(staged, sync::stage_beside_target(target, deploy_replaced_prefix, ctx.steps));
        parked = std::move(staged);
    }
    const auto put_back = [&] {
        if (parked) sync::restore_staged_entries({{target, *parked}}, ctx.steps);
    };
    auto linked = sync::deploy_skill_link(ctx.library.folder(), skill_dir, name, true,
                                          sync::ReplaceAuthority::confirmed(), ctx.steps);
    if (!linked) {
        put_back();
        return std::unexpected(std::move(linked.error()));
    }
    auto row = new_agent_row(ctx.skill_id, *linked, agent, manifest->content_hash);
    // Undoing runs in reverse: the new link or copy is removed first, because the parked occupant
    // has to return to the same path. What stands there is probed again, since
    // remove_deploy_target is told what kind of thing it removes, and that may be a link or a
    // copy. The database error is what gets reported, even if the removal fails.
    const auto undo = [&](std::string error) -> std::expected<SkillDeploymentRecord, std::string> {
        if (auto made = sync::probe_deploy_target(linked->target, ctx.library.folder()); made)
            (void)sync::remove_deploy_target(linked->target, *made, ctx.steps);
        put_back();
        return std::unexpected(std::move(error));
    };
    auto transaction = db::Transaction::begin(ctx.c);
    if (!transaction) return undo(database_text(transaction.error()));
    // The other skills' rows have to go together with the arrival of the new one: were the delete
    // to stand alone, a failed insert would leave the restored occupant without its row.
    if (auto d = db::delete_other_deployments_at_path(ctx.c, row.target_path, ctx.skill_id); !d)
        return undo(database_text(d.error()));
    if (auto i = db::insert_skill_deployment(ctx.c, row); !i) return undo(database_text(i.error()));
    if (auto committed = transaction->commit(); !committed) return undo(database_text(committed.error()));
    // The parked occupant must not be removed before the commit, because until then undo may need
    // it. Failing to remove it now leaves an entry with the deploy_replaced_prefix beside the
    // target, which is logged instead of turning a finished deployment into an error.
    if (parked) {
        if (auto removed = sync::remove_temp_snapshot(*parked, ctx.steps); !removed)
            deploy_log()->warn("部署已提交，保留未清理的被替换目标: {}", removed.error());
    }
    return row;
}

std::expected<SkillDeploymentRecord, std::string> deploy_new_target(Context& ctx, const path& skill_dir,
                                                                    const std::string& name,
                                                                    const records::AgentInstance& agent) {
    const path target = skill_dir / name;
    // Asks the database, not the disk: a conflict is a row of another skill at this path. With
    // replace_conflicts the replacing route is taken even if no such row exists, since something
    // unrecorded may stand there; without it, deploy_skill_link is told that there is no record to
    // justify a replacement.
    TRY_ASSIGN(conflict, find_conflicting_skill_at_target(ctx.c, target, ctx.skill_id));
    if (conflict && !ctx.request.replace_conflicts)
        return std::unexpected(fmt::format("install-collision:{}", *conflict));
    if (ctx.request.replace_conflicts) return replace_at_target(ctx, skill_dir, name, target, agent);

    TRY_ASSIGN(manifest, ctx.library.manifest());
    TRY_ASSIGN(linked, sync::deploy_skill_link(ctx.library.folder(), skill_dir, name, true,
                                               sync::ReplaceAuthority::no_record(), ctx.steps));
    auto row = new_agent_row(ctx.skill_id, linked, agent, manifest->content_hash);
    TRY(db::insert_skill_deployment(ctx.c, row));
    return row;
}

const records::AgentInstance* find_agent(const std::vector<records::AgentInstance>& agents, std::string_view id) {
    for (const auto& a : agents)
        if (a.instance_id == id) return &a;
    return nullptr;
}

std::string folder_name_of(std::string_view rel_path) {
    const auto slash = rel_path.rfind('/');
    return std::string(slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1));
}

// Needs a device_key, which it reads without testing; the caller checks for one. All changes share
// a transaction, so a failure partway leaves no half-updated bookkeeping.
std::expected<void, std::string> record_intents(db::Connection& c, const DeployRequest& request,
                                                const std::vector<SkillDeploymentRecord>& replaced,
                                                const DeploymentTargetResults& results) {
    const auto& device_key = *request.device_key;
    TRY_ASSIGN(transaction, db::Transaction::begin(c));
    for (const auto& row : replaced) {
        // A displaced row counts only if its very path was deployed successfully. After a failed
        // takeover the old row still stands, so there is nothing to record for its owners.
        const bool deployed = std::ranges::any_of(
            results, [&](const DeploymentTargetResult& r) { return r.success && r.target_path == row.target_path; });
        if (deployed) TRY(db::record_deployment_intents_for_other_owners(c, device_key, row, request.owner_user_id));
    }
    if (request.owner_user_id) {
        for (const auto& r : results)
            if (r.success) TRY(db::delete_deployment_intent(c, device_key, r.target_path, *request.owner_user_id));
    }
    TRY(transaction.commit());
    return {};
}

// Another skill's project copy gives way to this skill's content; answers the content digest.
std::expected<std::string, std::string> take_over_project_target(db::Connection& c, const path& library_root,
                                                                 const records::LibrarySkillRecord& skill,
                                                                 const path& target, desktop::ThreadPool& pool,
                                                                 const fs::FsSteps& steps) {
    TRY_ASSIGN(library_folder, join_library_rel_path(library_root, skill.rel_path));
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, library_folder));
    TRY_ASSIGN(manifest, sync::build_skill_manifest(library_folder, pool));
    // A link to elsewhere or a plain file is refused even though the caller allowed replacing. A
    // real folder is overwritten, and an empty place needs no write here because the caller runs
    // ensure_project_deployment next.
    if (occupancy == sync::TargetOccupancy::ForeignLink || occupancy == sync::TargetOccupancy::RealFile)
        return std::unexpected(std::string(project_target_occupied_text));
    if (occupancy == sync::TargetOccupancy::RealDir) {
        TRY_ASSIGN(snapshot, sync::collect_manifest_file_contents(library_folder, manifest));
        TRY(sync::overwrite_copy_or_refuse(target, manifest, snapshot, steps));
    }
    // Comes after the overwrite, so a refused or failed one leaves the other skill's row in place.
    TRY(db::delete_other_deployments_at_path(c, text::path_to_display_string(target), skill.id));
    return manifest.content_hash;
}

}  // namespace

std::expected<path, std::string> resolve_agent_skill_dir(const std::vector<records::AgentInstance>& agents,
                                                         std::string_view instance_id) {
    const auto* agent = find_agent(agents, instance_id);
    if (!agent) return std::unexpected(fmt::format("未检测到智能体实例: {}", instance_id));
    if (!agent->skill_dirs.empty()) return path(agent->skill_dirs.front());
    if (agent->config_dir) return path(*agent->config_dir) / "skills";
    return std::unexpected(fmt::format("智能体 {} 没有可用的技能目录", agent->tool_type));
}

std::expected<std::optional<std::string>, std::string> find_conflicting_skill_at_target(
    db::Connection& c, const path& target, std::string_view library_skill_id) {
    TRY_ASSIGN(row, db::load_deployment_by_path(c, text::path_to_display_string(target)));
    if (!row || row->library_skill_id == library_skill_id) return std::nullopt;
    return row->library_skill_id;
}

std::expected<DeploymentTargetResults, std::string> deploy_library_skill_to_agents(
    db::Connection& c, std::string_view library_skill_id, const path& library_root, std::string_view rel_path,
    const DeployRequest& request, const std::vector<records::AgentInstance>& agents, desktop::ThreadPool& pool,
    const fs::FsSteps& steps) {
    TRY_ASSIGN(library_folder, join_library_rel_path(library_root, rel_path));
    const std::string name = folder_name_of(rel_path);

    std::vector<SkillDeploymentRecord> replaced;
    // Collected before any deployment, because replace_at_target deletes these rows and
    // record_intents needs their contents afterwards. Skipped without a device_key, when no
    // intents are recorded. An instance without a usable folder is passed over here and gets its
    // error from the main loop.
    if (request.replace_conflicts && request.device_key) {
        for (const auto& id : request.target_instance_ids) {
            auto dir = resolve_agent_skill_dir(agents, id);
            if (!dir) continue;
            TRY_ASSIGN(row, db::load_deployment_by_path(c, text::path_to_display_string(*dir / name)));
            if (row && row->library_skill_id != library_skill_id) replaced.push_back(std::move(*row));
        }
    }

    TRY_ASSIGN(own_rows, db::list_skill_deployments(c, library_skill_id));
    // Rows without an instance id stay out. If an instance has several rows, the last one listed
    // is the one that gets refreshed.
    std::map<std::string, SkillDeploymentRecord> by_instance;
    for (auto& row : own_rows)
        if (row.agent_instance_id) by_instance[*row.agent_instance_id] = row;

    LibraryContent library(library_folder, pool);
    Context ctx{c, library_skill_id, library, request, pool, steps};
    DeploymentTargetResults results;
    results.reserve(request.target_instance_ids.size());
    for (const auto& id : request.target_instance_ids) {
        auto result = agent_result(id);
        const auto* agent = find_agent(agents, id);
        if (!agent) {
            results.push_back(failed(std::move(result), fmt::format("未检测到智能体实例: {}", id)));
            continue;
        }
        auto dir = resolve_agent_skill_dir(agents, id);
        if (!dir) {
            results.push_back(failed(std::move(result), std::move(dir.error())));
            continue;
        }
        // A recorded deployment is refreshed at the path in its row, not at the folder resolved
        // just now. The resolved folder is used only for a new deployment, though failing to
        // resolve it has already ended this target's turn above.
        if (auto found = by_instance.find(id); found != by_instance.end()) {
            const auto& row = found->second;
            auto refreshed = row.mode == DeploymentMode::Symlink ? refresh_link_row(ctx, row)
                                                                 : refresh_copy_row(ctx, row);
            results.push_back(refreshed ? succeeded(std::move(result), row.id, row.target_path)
                                        : failed(std::move(result), std::move(refreshed.error())));
            continue;
        }
        auto made = deploy_new_target(ctx, *dir, name, *agent);
        results.push_back(made ? succeeded(std::move(result), made->id, made->target_path)
                               : failed(std::move(result), std::move(made.error())));
    }

    if (request.device_key) TRY(record_intents(c, request, replaced, results));
    return results;
}

records::DeploymentTargetResult deploy_library_skill_to_project(db::Connection& c, const path& library_root,
                                                                std::string_view library_skill_id,
                                                                std::string_view project_root, bool replace_conflicts,
                                                                desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    DeploymentTargetResult result;
    result.target_kind = records::DeploymentScope::Project;
    result.target_project_root = std::string(project_root);
    if (auto absolute = check_project_root(project_root); !absolute) return failed(std::move(result), absolute.error());

    auto skill = load_skill_or_refuse(c, library_skill_id);
    if (!skill) return failed(std::move(result), std::move(skill.error()));
    if (auto slug_ok = check_project_slug(skill->slug); !slug_ok) return failed(std::move(result), slug_ok.error());
    const path skills_folder = project_skills_folder(path(project_root));
    const path target = skills_folder / skill->slug;

    auto conflict = find_conflicting_skill_at_target(c, target, library_skill_id);
    if (!conflict) return failed(std::move(result), std::move(conflict.error()));
    std::optional<std::string> replacement_hash;
    if (*conflict) {
        if (!replace_conflicts) return failed(std::move(result), fmt::format("install-collision:{}", **conflict));
        auto replaced = take_over_project_target(c, library_root, *skill, target, pool, steps);
        if (!replaced) return failed(std::move(result), std::move(replaced.error()));
        replacement_hash = std::move(*replaced);
    }

    // A copy into this project that stopped before its commit left its stage here; no row leads
    // the start-up clean-ups to the project, so the next deploy clears it.
    if (auto library_folder = join_library_rel_path(library_root, skill->rel_path))
        (void)remove_stale_copy_stages(skills_folder, *library_folder, steps);
    const auto skills_text = text::path_to_display_string(skills_folder);
    auto ensured = ensure_project_deployment(c, library_root, library_skill_id, project_root, skills_text, pool, steps);
    if (!ensured) {
        result.target_path = skills_text;
        return failed(std::move(result), std::move(ensured.error()));
    }
    // After a takeover, the row answered by ensure_project_deployment gets the hash that
    // take_over_project_target returned, so that later health checks compare the copy with the
    // content it was taken over with. Failing to store it fails the result, though the copy is
    // already in place.
    if (replacement_hash) {
        if (auto w = db::update_deployment_health(c, ensured->deployment_id, DeploymentHealth::Ok, replacement_hash,
                                                  std::nullopt);
            !w)
            return failed(std::move(result), database_text(w.error()));
    }
    return succeeded(std::move(result), ensured->deployment_id, ensured->target_path);
}

std::expected<DeploymentTargetResults, std::string> deploy_library_skill_for_install(
    db::Connection& c, std::string_view library_skill_id, const path& library_root, std::string_view rel_path,
    const DeployRequest& request, const std::vector<records::AgentInstance>& agents, desktop::ThreadPool& pool,
    const fs::FsSteps& steps) {
    // A failure of the agent part as a whole ends the call before any project is touched. From
    // then on nothing fails the call: each project yields a result carrying its own error.
    TRY_ASSIGN(results, deploy_library_skill_to_agents(c, library_skill_id, library_root, rel_path, request, agents,
                                                       pool, steps));
    for (const auto& root : request.target_project_roots)
        results.push_back(deploy_library_skill_to_project(c, library_root, library_skill_id, root,
                                                          request.replace_conflicts, pool, steps));
    return results;
}

std::expected<DeploymentTargetResults, std::string> deploy_library_skill_to_targets(
    db::Connection& c, const path& library_root, std::string_view library_skill_id, const DeployRequest& request,
    const std::vector<records::AgentInstance>& agents, desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    TRY_ASSIGN(skill, load_skill_or_refuse(c, library_skill_id));
    return deploy_library_skill_for_install(c, library_skill_id, library_root, skill.rel_path, request, agents, pool,
                                            steps);
}

}  // namespace orvane_lib::library
