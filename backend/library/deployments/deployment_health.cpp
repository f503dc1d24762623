/*
 * Compares each recorded deployment with what stands at its path, repairs outdated copies and
 * missing links, and stores the state found. run_deployment_health_pass works in rounds:
 * check_copy and check_link judge the records, the library folder's contents are read once if a
 * copy is behind, and then update_behind_copy rewrites those copies and heal_lost_link puts
 * missing links back. Other states are only recorded, so a locally modified copy is left alone.
 * Row writes go through the caller's batch, and a failed one does not stop the pass.
 */
#include "backend/library/deployments/deployment_health.hpp"

#include <optional>

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/deployments/copy_update.hpp"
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
using records::SkillDeploymentRecord;
using std::filesystem::path;

auto health_log() { return desktop::log::target("orvane_lib::commands::library::ingest"); }

struct Outcome {
    SkillDeploymentRecord record;
    DeploymentHealth health = DeploymentHealth::Ok;
    std::optional<std::string> error{};
};

// The library folder's files, read once for every behind copy of the skill.
struct LibrarySnapshot {
    records::SkillManifest manifest;
    sync::ContentSnapshot snapshot;
};

// A failure to build the manifest, for whatever reason, is reported as TargetMissing with its
// error; project_copy_vanished then looks at the path itself before a row is deleted for it.
Outcome check_copy(const SkillDeploymentRecord& d, std::string_view library_hash, desktop::ThreadPool& pool) {
    auto manifest = sync::build_skill_manifest(path(d.target_path), pool);
    if (!manifest) return {d, DeploymentHealth::TargetMissing, std::move(manifest.error())};
    return {d, copy_health(manifest->content_hash, d.deployed_hash, library_hash), std::nullopt};
}

Outcome check_link(const SkillDeploymentRecord& d, const path& library_folder) {
    auto occupancy = sync::probe_deploy_target(path(d.target_path), library_folder);
    if (!occupancy) return {d, DeploymentHealth::LinkBroken, std::move(occupancy.error())};
    switch (*occupancy) {
        case sync::TargetOccupancy::Absent: return {d, DeploymentHealth::TargetMissing};
        case sync::TargetOccupancy::LinkToSource: return {d, DeploymentHealth::Ok};
        case sync::TargetOccupancy::ForeignLink: return {d, DeploymentHealth::LinkBroken};
        case sync::TargetOccupancy::RealDir:
        case sync::TargetOccupancy::RealFile: return {d, DeploymentHealth::LinkReplaced};
    }
    return {d, DeploymentHealth::LinkBroken};
}

// A project whose folder still stands but whose deployment is gone was cleaned up by the user.
bool project_copy_vanished(const SkillDeploymentRecord& d) {
    // Both halves count: the copy's path must be gone and the project root still there. A missing
    // root may just be on a drive that is not mounted, so its row stays.
    if (fs::status_followed(path(d.target_path))) return false;
    if (d.scope != records::DeploymentScope::Project || !d.project_root) return false;
    return fs::status_followed(path(*d.project_root)).has_value();
}

std::expected<void, std::string> update_behind_copy(db::Connection& c, db::RowWriteBatch& batch,
                                                    const SkillDeploymentRecord& d, const path& library_folder,
                                                    const LibrarySnapshot& content, const fs::FsSteps& steps) {
    const path target(d.target_path);
    // Probed afresh, because the check round looked at this path earlier and it may have changed
    // since. The guard then decides, on the authority of a copy record, whether what stands there
    // may be replaced.
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, std::nullopt));
    TRY(sync::guard_target_replacement(occupancy, sync::ReplaceAuthority::record(DeploymentMode::Copy)));
    TRY(sync::check_copy_paths(library_folder, target));
    TRY(update_copy_keeping_unlisted(target, content.manifest.files, content.snapshot, steps));
    // The copy is in place whatever the row says; a failed write is seen again on the next refresh,
    // which then finds the copy equal to the library.
    (void)batch.write([&] {
        return db::update_deployment_health(c, d.id, DeploymentHealth::Ok, content.manifest.content_hash, std::nullopt);
    });
    return {};
}

std::expected<std::string, std::string> heal_lost_link(db::Connection& c, db::RowWriteBatch& batch,
                                                       const SkillDeploymentRecord& d, const path& library_folder,
                                                       desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    const path target(d.target_path);
    // Anything found by this second look is left alone, even a link to the right folder:
    // check_link saw an empty place, so whatever is there now arrived since.
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, library_folder));
    if (occupancy != sync::TargetOccupancy::Absent)
        return std::unexpected(
            fmt::format("目标非真空缺（{}），不自动重建，等待用户确认处置", sync::occupancy_name(occupancy)));
    auto parent = fs::parent_of(target);
    if (!parent || parent->empty()) return std::unexpected(std::string("目标缺少父目录"));
    auto name = fs::last_component(target);
    if (!name) return std::unexpected(std::string("目标缺少目录名"));
    TRY(sync::check_copy_paths(library_folder, target));
    // Built before the link, so an unreadable library folder fails with the place still empty.
    TRY_ASSIGN(manifest, sync::build_skill_manifest(library_folder, pool));
    TRY(sync::relink_skill_folder(library_folder, *parent, *name, false, steps));
    // A failed write here is reported although the link already stands; the next pass finds
    // LinkToSource and judges the row Ok.
    TRY(batch.write([&] {
        return db::record_deployment_mode_switch(c, d.id, DeploymentMode::Symlink, manifest.content_hash, std::nullopt);
    }));
    health_log()->info("丢链自愈：重建软链部署 {} -> {}", d.target_path, text::path_to_text_lossy(library_folder));
    (void)batch.write([&] {
        return db::update_deployment_health(c, d.id, DeploymentHealth::Ok, manifest.content_hash, std::nullopt);
    });
    return manifest.content_hash;
}

}  // namespace

// Three-way comparison of what is on disk, what was last deployed and what the library holds. With
// A deployed and B in the library, a target at A is Behind, one at B is Ok because it already has
// the new content, and one at C is Diverged, having changed on both sides. With A deployed and A
// in the library, a target at C is LocallyModified. Only Behind leads to an automatic rewrite, as
// the copy then still matches what was deployed.
DeploymentHealth copy_health(std::string_view target_hash, std::string_view deployed_hash,
                             std::string_view library_hash) {
    if (target_hash == deployed_hash)
        return deployed_hash == library_hash ? DeploymentHealth::Ok : DeploymentHealth::Behind;
    if (target_hash == library_hash) return DeploymentHealth::Ok;
    return deployed_hash == library_hash ? DeploymentHealth::LocallyModified : DeploymentHealth::Diverged;
}

std::vector<SkillDeploymentRecord> run_deployment_health_pass(db::Connection& connection, db::RowWriteBatch& batch,
                                                              const path& library_folder, std::string_view library_hash,
                                                              std::vector<SkillDeploymentRecord> deployments,
                                                              desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    std::vector<Outcome> outcomes;
    outcomes.reserve(deployments.size());
    bool any_behind_copy = false;
    for (auto& d : deployments) {
        Outcome outcome = d.mode == DeploymentMode::Copy ? check_copy(d, library_hash, pool)
                                                         : check_link(d, library_folder);
        if (outcome.health == DeploymentHealth::TargetMissing && project_copy_vanished(d)) {
            // The record is dropped only if the delete succeeds; otherwise it goes on as
            // TargetMissing and the next pass can try again.
            auto deleted = batch.write([&] { return db::delete_skill_deployment(connection, d.id); });
            if (deleted) {
                health_log()->info("项目副本已被外部删除，清理部署记录: {}", d.target_path);
                continue;
            }
        }
        any_behind_copy = any_behind_copy ||
                          (d.mode == DeploymentMode::Copy && outcome.health == DeploymentHealth::Behind);
        outcomes.push_back(std::move(outcome));
    }

    // Stays empty if the library folder cannot be read; outdated copies are then not touched and
    // remain Behind.
    std::optional<LibrarySnapshot> content;
    if (any_behind_copy) {
        auto manifest = sync::build_skill_manifest(library_folder, pool);
        if (manifest) {
            auto snapshot = sync::collect_manifest_file_contents(library_folder, *manifest);
            if (snapshot) content = LibrarySnapshot{std::move(*manifest), std::move(*snapshot)};
        }
    }

    std::vector<SkillDeploymentRecord> out;
    out.reserve(outcomes.size());
    for (auto& o : outcomes) {
        auto& d = o.record;
        bool written = false;
        if (d.mode == DeploymentMode::Copy && o.health == DeploymentHealth::Behind && content) {
            if (auto updated = update_behind_copy(connection, batch, d, library_folder, *content, steps)) {
                o.health = DeploymentHealth::Ok;
                d.deployed_hash = content->manifest.content_hash;
                written = true;
            } else {
                o.error = std::move(updated.error());
            }
        } else if (d.mode == DeploymentMode::Symlink && o.health == DeploymentHealth::TargetMissing) {
            // The parent folder must still be there; without it the link stays TargetMissing and
            // no repair is attempted.
            auto parent = fs::parent_of(path(d.target_path));
            if (parent && !parent->empty() && fs::is_directory_followed(*parent)) {
                if (auto healed = heal_lost_link(connection, batch, d, library_folder, pool, steps)) {
                    o.health = DeploymentHealth::Ok;
                    d.deployed_hash = std::move(*healed);
                    written = true;
                } else {
                    o.error = std::move(healed.error());
                }
            }
        }
        // The repair helpers write their own rows on success, so this is for the rest, including
        // failed repairs, whose error is stored with the unchanged state.
        if (!written)
            (void)batch.write(
                [&] { return db::update_deployment_health(connection, d.id, o.health, std::nullopt, o.error); });
        d.health_status = o.health;
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace orvane_lib::library
