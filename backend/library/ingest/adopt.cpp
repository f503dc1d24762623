/*
 * Brings skills that agents already hold under library management: one path swaps a link to an
 * outside folder for a link into the library, the other records a plain folder as a copy. The link
 * path settles the library folder, replaces the link, then writes its rows in one transaction, so
 * a late failure can put the link back and remove a folder made on the way. The copy path changes
 * no folders; it groups space copies by content hash and inserts one deployment row per match.
 * Both paths use the content hash to decide whether two folders hold the same skill.
 */
#include "backend/library/ingest/adopt.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/scan_state.hpp"
#include "backend/library/core/agent_owner.hpp"
#include "backend/library/core/declared_icon.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/name_taken.hpp"
#include "backend/library/core/private_folders.hpp"
#include "backend/library/core/skill_md.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/library/spaces/space_placement.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/icon_tone.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/sync/links.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/slugs.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using std::filesystem::path;

namespace {

// The first library skill with this content whose folder still exists.
std::optional<records::LibrarySkillRecord> reusable_library_skill(const std::vector<records::LibrarySkillRecord>& rows,
                                                                  const path& root, std::string_view content_hash) {
    for (const auto& row : rows) {
        // The hash is compared first, so the disk is consulted just for rows with matching
        // content. A row whose path cannot be joined or whose folder is gone is passed over, and a
        // later row may still match.
        if (row.content_hash != content_hash) continue;
        auto folder = join_library_rel_path(root, row.rel_path);
        if (folder && fs::is_directory_followed(*folder)) return row;
    }
    return std::nullopt;
}

// What the adoption writes into the library before it touches the link.
struct AdoptionTarget {
    // The reused row's id, or the id under which new_record will be inserted; the deployment row
    // points to it either way.
    std::string library_skill_id;
    std::string slug;
    path folder;
    std::optional<records::LibrarySkillRecord> new_record;  // set when the folder is new
};

// Tries to take over a leftover folder and otherwise writes a fresh copy. Both results carry
// new_record, so the caller inserts the library row and, on failure, removes the folder, a
// taken-over one included.
std::expected<AdoptionTarget, std::string> write_new_library_folder(db::Connection& c, const path& root,
                                                                    const path& link_path, const path& outside,
                                                                    const records::SkillManifest& manifest,
                                                                    const sync::SkillFrontMatter& front_matter,
                                                                    desktop::ThreadPool& pool,
                                                                    const fs::FsSteps& steps) {
    // The wished name is the front matter's slug, else the link's own last component (not the
    // outside folder's), else "skill".
    std::string name = "skill";
    if (front_matter.slug) name = *front_matter.slug;
    else if (auto last = fs::last_component(link_path)) name = text::to_valid_utf8(*last);
    // A folder that an adoption stopped before its row left at the name, holding exactly this
    // content and recorded by no row, is taken as it stands instead of beside a second copy.
    const std::string first = sync::allocate_unique_slug(name, [&](std::string_view slug) {
        // This test asks the database alone, so a folder without a row does not push the name on:
        // with "pdf" on disk but in no row, first can still be "pdf", and the check below gets to
        // see that folder. A failed query counts as taken.
        return c
            .query_optional_value<std::string>("SELECT id FROM library_skills WHERE slug = ?1 OR rel_path = ?1",
                                               std::string(slug))
            .value_or(std::string("?"))
            .has_value();
    });
    if (const path stray = root / first;
        fs::entry_type(stray).value_or(fs::EntryType::Other) == fs::EntryType::Directory) {
        // A folder whose manifest fails or whose hash differs is left as it is, and the second
        // allocation below, which is also given the root, chooses the name to write.
        if (auto held = sync::build_skill_manifest(stray, pool); held && held->content_hash == manifest.content_hash) {
            auto record = library_entity_record(first, first, manifest, front_matter, stray);
            // Braced initialisers are evaluated left to right, so record.id is copied before
            // record is moved from.
            return AdoptionTarget{record.id, first, stray, std::move(record)};
        }
    }
    const std::string slug = sync::allocate_unique_slug(name, library_slug_taken(c, root));
    // The contents are read before anything is staged, so a failed read returns before a folder
    // has been written.
    TRY_ASSIGN(snapshot, sync::collect_manifest_file_contents(outside, manifest));
    TRY_ASSIGN(folder, stage_into_library(root, slug, manifest, snapshot, steps));
    auto record = library_entity_record(slug, slug, manifest, front_matter, folder);
    return AdoptionTarget{record.id, slug, folder, std::move(record)};
}

// Chooses the wording by the result of the restore. With cause "disk full" and no restore failure,
// the registration form gives "入库登记失败，已恢复原链接: disk full"; with a failure, the bare form is
// followed by the cause, the link's path and why it did not come back.
std::string restored_link_text(std::string_view restored_form, std::string_view bare_form, const std::string& cause,
                               const path& link_path, const std::optional<std::string>& restore_failure) {
    if (!restore_failure) return fmt::format(fmt::runtime(restored_form), cause);
    return fmt::format("{}: {}；原链接未能恢复 {}: {}", bare_form, cause, shown(link_path), *restore_failure);
}

}  // namespace

// Clears the place, then tries a symlink, a junction and a plain copy in that order. Even a
// successful copy returns the collected reasons, so the caller reports the link as not restored.
std::optional<std::string> restore_directory_link(const path& link_path, const std::optional<path>& former_target,
                                                  const path& canonical_outside, const fs::FsSteps& steps) {
    if (auto occupancy = sync::probe_deploy_target(link_path, std::nullopt); occupancy)
        (void)sync::remove_deploy_target(link_path, *occupancy, steps);
    // The stored target keeps the link's own spelling, such as a relative path, where the
    // canonical one would be absolute.
    const path& target = former_target ? *former_target : canonical_outside;
    auto symlink = steps.create_dir_symlink(target, link_path);
    if (symlink) return std::nullopt;
    auto junction = steps.create_junction(target, link_path);
    if (junction) return std::nullopt;
    // The content at least is back; the link itself is not.
    std::string why = fmt::format("symlink_failed: {}; junction_failed: {}", symlink.error(), junction.error());
    // The copy reads the canonical folder rather than target, since a relative target has its
    // meaning only from the link's own place.
    if (auto copied = sync::copy_dir_recursive(canonical_outside, link_path, steps); !copied)
        why += fmt::format("; copy_failed: {}", copied.error());
    return why;
}

// Until the deployment step the link is left alone, so early errors return directly, or after
// removing a new folder once one may exist. From the deployment on, a failure goes through undo.
std::expected<AdoptionOutcome, std::string> adopt_foreign_link(db::Connection& c, const path& library_root,
                                                               const path& link_path,
                                                               const std::vector<records::AgentInstance>& agents,
                                                               desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    auto type = fs::entry_type(link_path);
    if (!type) return std::unexpected(fmt::format("无法读取链接 {}: {}", shown(link_path), os_text(type.error())));
    if (*type != fs::EntryType::Link) return std::unexpected(fmt::format("入库目标不是目录链接: {}", shown(link_path)));
    // Follows the link, so outside is the real folder from here on, and a dangling link is refused
    // at this point.
    auto outside = fs::canonicalize(link_path);
    if (!outside) return std::unexpected(fmt::format("外部链接指向的目标不可读: {}", os_text(outside.error())));

    TRY_ASSIGN(existing, db::load_deployment_by_path(c, shown(link_path)));
    // An existing row ends the call before the library folder is even created. The slug comes back
    // empty when the row names a skill that has no library record.
    if (existing) {
        TRY_ASSIGN(skill, db::load_library_skill(c, existing->library_skill_id));
        return AdoptionOutcome{existing->library_skill_id, skill ? skill->slug : std::string(), existing->mode, true};
    }

    if (auto made = steps.create_directories(library_root); !made)
        return std::unexpected(fmt::format("无法创建库目录 {}: {}", shown(library_root), os_text(made.error())));
    // The root has to exist before it can be canonicalized, and has to be canonical to be compared
    // with outside: a root reached through a link would otherwise hide that the target lies inside
    // it.
    auto root = fs::canonicalize(library_root);
    if (!root) return std::unexpected(fmt::format("库目录不可用: {}", os_text(root.error())));
    if (fs::starts_with_components(*outside, *root)) return std::unexpected(std::string("链接已指向本地库，无需入库"));

    // This one manifest is the reuse key, the list of files to copy and the source of the deployed
    // hash, so all three describe the same reading of the folder.
    TRY_ASSIGN(manifest, sync::build_skill_manifest(*outside, pool));
    if (!manifest_lists_skill_md(manifest))
        return std::unexpected(fmt::format("外部技能实体缺少 SKILL.md: {}", shown(*outside)));
    const auto front_matter = read_skill_md_front_matter(*outside);
    TRY_ASSIGN(rows, db::list_library_skill_records(c));

    AdoptionTarget target;
    if (auto reused = reusable_library_skill(rows, *root, manifest.content_hash)) {
        // The join needs no second test: reusable_library_skill returned this row after the same
        // join had given a path.
        target = AdoptionTarget{reused->id, reused->slug, *join_library_rel_path(*root, reused->rel_path),
                                std::nullopt};
    } else {
        TRY_ASSIGN(written,
                   write_new_library_folder(c, *root, link_path, *outside, manifest, front_matter, pool, steps));
        target = std::move(written);
    }
    const bool reused = !target.new_record;
    // A reused folder belongs to its own skill and is never removed here.
    const auto remove_new_folder = [&] {
        if (!reused) (void)steps.remove_all(target.folder);
    };

    // Must be read while the foreign link still stands. If that fails, the restore uses the
    // canonical folder instead.
    std::optional<path> former_target;
    if (auto stored = fs::read_link(link_path)) former_target = std::move(*stored);
    auto parent = fs::parent_of(link_path);
    auto name = fs::last_component(link_path);
    // The link is still untouched here, so this refusal and the next drop a new folder without a
    // restore.
    if (!parent || parent->empty()) {
        remove_new_folder();
        return std::unexpected(std::string("链接缺少父目录"));
    }
    if (!name || !text::is_valid_utf8(*name)) {
        remove_new_folder();
        return std::unexpected(std::string("链接目录名无效"));
    }
    // The link is restored before the folder is removed, so that the agent's link does not lead
    // into a folder already gone. The restore's result is passed on for the error text.
    const auto undo = [&] {
        auto restore = restore_directory_link(link_path, former_target, *outside, steps);
        remove_new_folder();
        return restore;
    };

    // The foreign link gives way to the library's in one rename where it can, so a stop never
    // leaves the agent's place empty.
    std::expected<sync::LinkDeployOutcome, std::string> outcome =
        sync::check_copy_paths(target.folder, link_path) && replace_link_in_one_step(target.folder, link_path, steps)
            ? sync::LinkDeployOutcome{link_path, records::DeploymentMode::Symlink, std::nullopt}
            : sync::deploy_skill_link(target.folder, *parent, *name, true, sync::ReplaceAuthority::adoption(), steps);
    if (!outcome) {
        (void)undo();
        return std::unexpected(outcome.error());
    }
    // Without an owning agent the row is still written, with neither instance id nor tool type.
    const auto owner = find_agent_owning_path(link_path, agents);

    records::SkillDeploymentRecord row;
    row.id = platform::new_uuid_text();
    row.library_skill_id = target.library_skill_id;
    row.target_path = text::path_to_display_string(link_path);
    row.scope = records::DeploymentScope::AgentGlobal;
    if (owner) {
        row.agent_instance_id = owner->instance_id;
        row.tool_type = owner->tool_type;
    }
    // Records how the deployment really ended: the one-step replacement gives Symlink without a
    // reason, while deploy_skill_link reports its own mode and reason.
    row.mode = outcome->mode;
    // Describes the library folder as well: a reused row matched this hash, and a new folder was
    // staged from this manifest or taken over for having the same hash.
    row.deployed_hash = manifest.content_hash;
    row.health_status = records::DeploymentHealth::Ok;
    row.fallback_reason = outcome->fallback_reason;
    row.last_checked_at = now_text();
    row.created_at = now_text();
    row.updated_at = now_text();

    // Begun after the disk work; it binds the library row and the deployment row together, so that
    // one is not committed without the other.
    auto transaction = db::Transaction::begin(c);
    if (!transaction) {
        (void)undo();
        return std::unexpected(transaction.error().to_string());
    }
    // The lambda gives TRY a scope of its own to return from: a failed insert ends up in written,
    // where undo still runs, instead of leaving the whole function. The skill goes in before the
    // deployment that names its id.
    auto written = [&]() -> db::DbResult<void> {
        if (target.new_record) TRY(db::insert_library_skill(c, *target.new_record));
        return db::insert_skill_deployment(c, row);
    }();
    if (!written) {
        // undo runs as an argument here, so its result selects the message in the same call.
        return std::unexpected(restored_link_text("入库登记失败，已恢复原链接: {}", "入库登记失败",
                                                  written.error().to_string(), link_path, undo()));
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(restored_link_text("入库事务提交失败，已恢复原链接: {}", "入库事务提交失败",
                                                  committed.error().to_string(), link_path, undo()));
    }

    // The audit event follows the commit and its result is ignored, so a failed entry does not
    // turn a finished adoption into an error.
    records::json::Value metadata = records::json::Value::object();
    metadata["externalTarget"] = shown(*outside);
    metadata["linkPath"] = shown(link_path);
    metadata["mode"] = std::string(records::display_name(outcome->mode));
    metadata["reused"] = reused;
    metadata["slug"] = target.slug;
    (void)db::record_audit_event(c, db::AuditOperation::LibraryAdoptForeignLink, db::kAuditResourceLibrarySkill,
                                 target.library_skill_id, db::kAuditResultSuccess, std::nullopt, metadata);
    return AdoptionOutcome{target.library_skill_id, target.slug, outcome->mode, false};
}

std::optional<records::LibrarySkillRecord> pick_best_adopt_candidate(
    db::Connection& c, const std::vector<records::LibrarySkillRecord>& candidates) {
    if (candidates.empty()) return std::nullopt;
    if (candidates.size() == 1) return candidates.front();
    using Key = std::tuple<bool, bool, std::string, std::string>;
    // The pointers refer into candidates, which is not changed here; the winner is copied out at
    // the end.
    std::vector<std::pair<Key, const records::LibrarySkillRecord*>> ranked;
    for (const auto& candidate : candidates) {
        // The flags are negated because false sorts before true: a key starting (false, true)
        // beats one starting (true, false), so an agent deployment outweighs a personal workspace
        // whatever the ages. A failed lookup leaves its flag true and ranks the candidate as if it
        // had none.
        bool no_agent_global = true;
        if (auto rows = db::list_skill_deployments(c, candidate.id))
            no_agent_global = std::none_of(rows->begin(), rows->end(), [](const records::SkillDeploymentRecord& r) {
                return r.scope == records::DeploymentScope::AgentGlobal;
            });
        bool no_personal = true;
        if (auto rows = db::list_skill_attributions(c, candidate.id))
            no_personal = std::none_of(rows->begin(), rows->end(), [](const records::LibrarySkillAttribution& a) {
                return a.workspace_type == records::CloudWorkspaceType::Personal;
            });
        // Creation times are compared as stored text, and the id settles equal times.
        ranked.emplace_back(Key{no_agent_global, no_personal, candidate.created_at.stored, candidate.id}, &candidate);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return *ranked.front().second;
}

std::vector<records::ScanIssue> adopt_content_copy(db::Connection& c, const path& library_root,
                                                   const std::vector<records::ScannedSkill>& candidates,
                                                   const std::vector<records::AgentInstance>& agents) {
    std::vector<records::ScanIssue> issues;
    auto root = fs::canonicalize(library_root);
    if (!root) return issues;
    const auto issue = [&](const records::ScannedSkill& skill, std::string message) {
        issues.push_back({skill.path, "content_copy_adopt_failed", std::move(message)});
    };

    // Paths in this list are kept out of adoption. If it cannot be loaded the run ends without
    // adopting, since such a folder could no longer be told apart.
    auto standalone = db::load_standalone_copies(c);
    if (!standalone) return issues;
    // The library's space copies by content digest, read once: adopting adds deployments, never
    // library rows. A scanned copy whose digest none of them has is passed over at once, without a
    // look at its folder or its deployment row (a scan meets thousands of such copies).
    std::optional<std::unordered_map<std::string, std::vector<records::LibrarySkillRecord>>> space_copies_by_hash;
    // If the rows cannot be read the map stays unset, which differs from an empty map: an empty
    // one drops copies at the hash test, an unset one lets them reach the deployment lookup, where
    // a database error still becomes an issue, and stops them after it.
    if (auto rows = db::list_library_skill_records(c)) {
        space_copies_by_hash.emplace();
        for (auto& row : *rows)
            if (is_space_rel_path(row.rel_path)) (*space_copies_by_hash)[row.content_hash].push_back(std::move(row));
    }
    std::size_t adopted = 0;
    for (const auto& skill : candidates) {
        // Skipped copies and failed inserts do not count towards the limit.
        if (adopted >= kContentCopyAdoptLimit) break;
        if (standalone->contains(skill.path)) continue;
        // The digest test in this condition also has to come before the dereference that follows.
        if (skill.foreign_store || skill.library_link || skill.project_root || !skill.directory_hash ||
            skill.source != records::ScannedSkillSource::ToolInstalled)
            continue;
        if (space_copies_by_hash && !space_copies_by_hash->contains(*skill.directory_hash)) continue;
        auto canonical = fs::canonicalize_opened(skill.path);
        if (!canonical || fs::starts_with_components(*canonical, *root)) continue;

        // The standalone list is consulted again, and the deployment rows are searched, by the
        // resolved path, so a folder scanned under another spelling is still recognised.
        const std::string target_text = text::path_to_display_string(*canonical);
        if (standalone->contains(target_text)) continue;
        auto existing = db::load_deployment_by_path(c, target_text);
        if (!existing) {
            issue(skill, existing.error().to_string());
            continue;
        }
        if (*existing) continue;
        if (!space_copies_by_hash) continue;
        // The key is known to be present, since the hash test above has already found it.
        const auto& space_copies = space_copies_by_hash->at(*skill.directory_hash);
        auto chosen = pick_best_adopt_candidate(c, space_copies);
        if (!chosen) continue;

        const auto owner = find_agent_owning_path(*canonical, agents);
        const std::string now = now_text();
        records::SkillDeploymentRecord row;
        row.id = platform::new_uuid_text();
        row.library_skill_id = chosen->id;
        row.target_path = target_text;
        row.scope = records::DeploymentScope::AgentGlobal;
        if (owner) row.agent_instance_id = owner->instance_id;
        // The owner's tool type wins over the one the scan reported; the instance id has no such
        // fallback and stays unset without an owner.
        row.tool_type = owner ? owner->tool_type : skill.agent_tool_type;
        row.mode = records::DeploymentMode::Copy;
        // Equal to the scanned digest, because the candidates were looked up by it; the folder is
        // not hashed again here.
        row.deployed_hash = chosen->content_hash;
        row.health_status = records::DeploymentHealth::Ok;
        row.last_checked_at = now;
        row.created_at = now;
        row.updated_at = now;
        // A failed insert becomes an issue and the loop goes on, so one bad row does not hold up
        // the remaining copies.
        if (auto inserted = db::insert_skill_deployment(c, row); !inserted) {
            issue(skill, inserted.error().to_string());
            continue;
        }

        records::json::Value metadata = records::json::Value::object();
        metadata["slug"] = chosen->slug;
        metadata["targetPath"] = target_text;
        metadata["toolType"] = *row.tool_type;
        (void)db::record_audit_event(c, db::AuditOperation::LibraryContentCopyAdopted, db::kAuditResourceLibrarySkill,
                                     chosen->id, db::kAuditResultSuccess, std::nullopt, metadata);
        ++adopted;
    }
    return issues;
}

}  // namespace orvane_lib::library
