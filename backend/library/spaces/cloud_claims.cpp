/*
 * Links library folders found on disk to the owner's cloud skills, either automatically from a
 * scan or from decisions the user confirmed. Both ways refresh the library row and write the
 * attribution in one transaction per folder, then update the identity index and the audit trail
 * after the commit. Automatic linking needs proof that the local content equals a known cloud
 * version; without it the folder is reported for confirmation, and the confirming call reads the
 * folder again before it trusts the decision. A failure on one folder becomes an error item and
 * the rest go on.
 */
#include "backend/library/spaces/cloud_claims.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/library_entity_manifest.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/cloud_listing.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using records::CloudClaimError;
using std::filesystem::path;

namespace {

// ".spaces/w1/notes" gives "notes"; a path without a slash is returned whole.
std::string last_segment(std::string_view rel_path) {
    const auto slash = rel_path.rfind('/');
    return std::string(slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1));
}

std::string_view kind_word(ClaimMatchKind kind) { return kind == ClaimMatchKind::Latest ? "latest" : "older"; }

records::CloudVersionRef latest_ref(const records::CloudReclaimSkill& skill) {
    return {skill.latest_version_id, skill.latest_version_no, skill.latest_hash};
}

// The audit row and the index file of a committed claim; neither may fail the call.
void after_claim(db::Connection& c, const path& library_root, std::string_view owner_user_id,
                 const records::CloudClaimMatch& match, std::string_view library_skill_id) {
    (void)write_index_claim_for_skill(c, library_root, library_skill_id, owner_user_id);
    // The match kind is "latest" or "older" for an automatic claim and "confirmed" for one the
    // user decided, so the audit row tells the two ways apart.
    const records::json::Value metadata = {{"cloudSkillId", match.cloud_skill_id},
                                           {"matchKind", match.match_kind},
                                           {"relPath", match.rel_path},
                                           {"versionId", match.version_id},
                                           {"workspaceId", match.workspace_id}};
    (void)db::record_audit_event(c, db::AuditOperation::LibraryCloudLinkRecovered, db::kAuditResourceLibrarySkill,
                                 std::string(library_skill_id), db::kAuditResultSuccess, std::nullopt, metadata);
}

// Serves both conflicts and folders awaiting confirmation. Title and hash come from the scan, not
// from the library row, whose values may predate the folder's current content; the hash comes back
// as the decision's local hash and is compared with the disk again.
records::CloudClaimCandidate build_cloud_claim_candidate(const records::LibrarySkillRecord& library_record,
                                                         const ScannedLibraryEntity& entity,
                                                         const WorkspaceEntityScan& group,
                                                         const records::CloudReclaimSkill& cloud) {
    records::CloudClaimCandidate out;
    out.rel_path = library_record.rel_path;
    out.local_title = entity.record.title;
    out.slug = library_record.slug;
    out.workspace_id = group.workspace_id;
    out.workspace_type = group.workspace_type;
    out.cloud_skill_id = cloud.cloud_skill_id;
    if (cloud.listing) out.cloud_skill_name = cloud.listing->name;
    out.cloud_slug = cloud.slug;
    out.local_hash = entity.record.content_hash;
    out.local_updated_at = entity.modified_at;
    out.cloud_latest_version_id = cloud.latest_version_id;
    out.cloud_latest_version_no = cloud.latest_version_no;
    out.cloud_latest_hash = cloud.latest_hash;
    out.listing = cloud.listing;
    return out;
}

// One scanned folder; a failure is an item of `errors` and leaves the folder's rows as they were.
void reconcile_entity(db::Connection& c, const path& library_root, std::string_view owner_user_id,
                      const WorkspaceEntityScan& group, const ScannedLibraryEntity& entity,
                      records::CloudClaimResult& result) {
    // Returns nothing, so `return fail(...)` both records the error and leaves the folder. Used
    // after the transaction has begun, it also leaves without committing, which drops a row
    // refresh already made.
    const auto fail = [&](std::string message) {
        result.errors.push_back(CloudClaimError{entity.rel_path, std::move(message)});
    };
    const auto slug = last_segment(entity.rel_path);
    const auto& local_hash = entity.record.content_hash;

    auto existing = db::find_library_skill_by_rel_path(c, entity.rel_path);
    if (!existing) return fail(db_text(existing.error()));
    const bool create = !existing->has_value();
    if (!create) {
        auto attribution = db::load_skill_attribution(c, (*existing)->id, owner_user_id);
        if (!attribution) return fail(db_text(attribution.error()));
        // A folder the owner already claims is left alone: no refresh, no new match, and no entry
        // in the result.
        if (*attribution) return;
    }
    // A reference, not a copy: it points into `existing` or into the scan entity, so `existing`
    // must stay alive and unchanged until the end of the function. For a new folder the scanned
    // record is also the row to insert, and its id is the one the attribution uses.
    const records::LibrarySkillRecord& library_record = create ? entity.record : **existing;

    // The cloud side is looked up by folder name, not by the row's stored slug.
    const auto found = group.cloud_skills.find(slug);
    const records::CloudReclaimSkill* cloud = found == group.cloud_skills.end() ? nullptr : &found->second;
    bool conflict = false;
    if (cloud) {
        auto linked = db::find_attributed_library_skill(c, owner_user_id, cloud->cloud_skill_id);
        if (!linked) return fail(db_text(linked.error()));
        // Another library row already holds this cloud skill for the owner. The folder's own row
        // may still be created or refreshed below, but no attribution is written for it.
        conflict = *linked && (*linked)->id != library_record.id;
    }

    auto transaction = db::Transaction::begin(c);
    if (!transaction) return fail(db_text(transaction.error()));
    // Comes before the attribution, which refers to the row by id and so needs a new row to be
    // there. It also runs without a cloud counterpart, so such a folder still gets an up-to-date
    // library row.
    if (auto refreshed = refresh_claimed_skill_record(c, library_record, entity.record, create, local_hash); !refreshed)
        return fail(std::move(refreshed.error()));

    std::optional<ClaimSlugMatch> match;
    if (cloud && !conflict) {
        const auto& claim = entity.claim;
        // The index claim counts only while the folder still has the content it was recorded with.
        // It can then prove a base that the cloud's version list does not contain. With base
        // version "v3" and latest "v5" the match is Older with base "v3"; the version number stays
        // empty because the claim gives none.
        if (claim && claim->cloud_skill_id == cloud->cloud_skill_id && claim->base_hash == local_hash) {
            match = ClaimSlugMatch{
                claim->base_version == cloud->latest_version_id ? ClaimMatchKind::Latest : ClaimMatchKind::Older,
                {claim->base_version, std::nullopt, claim->base_hash}};
        } else {
            // With no usable index claim, including one whose base hash no longer fits, equal
            // content is the remaining proof.
            match = match_claim_slug_candidate(local_hash, latest_ref(*cloud), cloud->versions);
        }
        if (match) {
            auto written = write_claim_attribution(c, library_record, owner_user_id, group.workspace_id,
                                                   group.workspace_type, cloud->cloud_skill_id, match->base,
                                                   latest_ref(*cloud), cloud->listing);
            if (!written) return fail(std::move(written.error()));
        }
    }
    // The result lists below are filled only after this commit, so created and claimed entries
    // stand for changes that were stored.
    if (auto committed = transaction->commit(); !committed) return fail(db_text(committed.error()));

    if (create) ++result.created_records;
    if (conflict) {
        // Tested first because a conflict also leaves `match` empty and would otherwise be offered
        // for confirmation. A conflict implies that `cloud` is set, which makes the dereference
        // valid.
        result.conflicts.push_back(build_cloud_claim_candidate(library_record, entity, group, *cloud));
    } else if (!cloud) {
        result.cloud_missing.push_back({library_record.rel_path, entity.record.title, library_record.slug,
                                        group.workspace_id, group.workspace_type, local_hash});
    } else if (!match) {
        result.needs_confirmation.push_back(build_cloud_claim_candidate(library_record, entity, group, *cloud));
    } else {
        records::CloudClaimMatch claimed{library_record.rel_path,
                                         library_record.slug,
                                         group.workspace_id,
                                         cloud->cloud_skill_id,
                                         match->base.version_id,
                                         match->base.version_no,
                                         std::string(kind_word(match->kind))};
        // Must run before `claimed` is moved into the result, since it reads the same object.
        after_claim(c, library_root, owner_user_id, claimed, library_record.id);
        result.claimed.push_back(std::move(claimed));
    }
}

bool blank(std::string_view text) { return text::is_blank(text); }

// Id and hash must agree within one entry: with v2/h2 and v3/h3 listed, the pair v2/h3 is not
// found.
bool lists(const std::vector<records::CloudVersionRef>& versions, std::string_view id, std::string_view hash) {
    return std::any_of(versions.begin(), versions.end(),
                       [&](const auto& v) { return v.version_id == id && v.content_hash == hash; });
}

// The checks of one "associate" decision: the row and the folder as read now, or the message;
// nothing at all when the owner already claims the row.
struct CheckedDecision {
    // The row as stored keeps its id and path; `fresh` holds what the folder contains now and
    // supplies the refreshed fields.
    records::LibrarySkillRecord row;
    records::LibrarySkillRecord fresh;
};
std::expected<std::optional<CheckedDecision>, std::string> check_decision(db::Connection& c, const path& root,
                                                                          std::string_view owner_user_id,
                                                                          const records::CloudClaimConfirmation& d,
                                                                          desktop::ThreadPool& pool) {
    // The slash after the id matters: for workspace "w1" the path ".spaces/w10/notes" does not
    // match ".spaces/w1/".
    if (!d.rel_path.starts_with(fmt::format(".spaces/{}/", d.workspace_id)))
        return std::unexpected(std::string("候选路径不属于该空间目录"));
    TRY_ASSIGN(found, db::find_library_skill_by_rel_path(c, d.rel_path));
    if (!found) return std::unexpected(std::string("库记录不存在"));
    auto row = std::move(*found);
    TRY_ASSIGN(folder, join_library_rel_path(root, row.rel_path));
    if (!fs::is_directory_followed(folder)) return std::unexpected(std::string("库实体已不存在"));
    if (last_segment(d.rel_path) != d.cloud_slug) return std::unexpected(std::string("云端技能 slug 与本地目录不一致"));
    TRY_ASSIGN(fresh, read_library_entity_manifest(folder, row.rel_path, row.slug, pool));
    // The decision was made on the content seen earlier. If the folder was edited since then, the
    // base the user agreed to may no longer describe it, so a new scan is required.
    if (fresh.content_hash != d.local_hash) return std::unexpected(std::string("本地内容已变化，请重新扫描后确认"));
    if (blank(d.cloud_skill_id) || blank(d.base_version_id) || blank(d.base_hash) || blank(d.latest_version_id) ||
        blank(d.latest_hash))
        return std::unexpected(std::string("云端技能或版本信息不完整"));
    // When base and latest are the same version, the list is not consulted and may be empty.
    // Otherwise both pairs must be listed: base v2/h2 with latest v3/h3 needs both entries.
    if (d.base_version_id != d.latest_version_id || d.base_hash != d.latest_hash) {
        if (!lists(d.versions, d.base_version_id, d.base_hash))
            return std::unexpected(std::string("基线版本不在云端版本列表中"));
        if (!lists(d.versions, d.latest_version_id, d.latest_hash))
            return std::unexpected(std::string("最新版本不在云端版本列表中"));
    }
    TRY_ASSIGN(attribution, db::load_skill_attribution(c, row.id, owner_user_id));
    // An empty optional is success without work, so confirming the same folder twice gives neither
    // an error nor a second claim.
    if (attribution) return std::nullopt;
    TRY_ASSIGN(linked, db::find_attributed_library_skill(c, owner_user_id, d.cloud_skill_id));
    if (linked && linked->id != row.id) return std::unexpected(std::string("该云端技能已关联到其他本地实体"));
    return CheckedDecision{std::move(row), std::move(fresh)};
}

}  // namespace

// Collects the paths of folders the owner has already claimed inside the given workspaces. Rows
// outside ".spaces/" and rows of other workspaces are left out.
std::expected<std::unordered_set<std::string>, std::string> reconcile_claims_prepare(
    db::Connection& c, std::string_view owner_user_id, const std::vector<records::CloudReclaimWorkspace>& workspaces) {
    std::unordered_set<std::string> ids;
    for (const auto& w : workspaces) ids.insert(w.workspace_id);
    TRY_ASSIGN(attributions, db::list_owner_skill_attributions(c, owner_user_id));
    TRY_ASSIGN(rows, db::list_library_skill_records(c));
    std::unordered_set<std::string> claimed;
    constexpr std::string_view prefix = ".spaces/";
    for (const auto& row : rows) {
        if (!attributions.contains(row.id) || !row.rel_path.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(row.rel_path).substr(prefix.size());
        // For ".spaces/w1/notes", `rest` is "w1/notes" and the id compared is "w1". Without a
        // further slash, `find` gives npos and the whole rest is taken as the id.
        if (ids.contains(std::string(rest.substr(0, rest.find('/'))))) claimed.insert(row.rel_path);
    }
    return claimed;
}

// Has no error return of its own: scan errors are copied into the result first, then each folder
// adds its own outcome. Folders are handled one after another in separate transactions, so an
// earlier claim is already visible when a later folder is checked for a conflict.
records::CloudClaimResult reconcile_cloud_claims(db::Connection& c, const path& library_root,
                                                 std::string_view owner_user_id, const LibraryEntityScan& scan) {
    records::CloudClaimResult result;
    result.skipped_workspaces = scan.missing_workspace_ids;
    for (const auto& e : scan.errors) result.errors.push_back(CloudClaimError{e.path, e.message});
    for (const auto& group : scan.workspaces)
        for (const auto& entity : group.entities)
            reconcile_entity(c, library_root, owner_user_id, group, entity, result);
    return result;
}

// The latest version is tried first, so content shared by an old and the newest version counts as
// Latest. Among older versions the first equal hash in list order wins: local h2 against latest h3
// and the list v3/h3, v2/h2 gives Older with v2.
std::optional<ClaimSlugMatch> match_claim_slug_candidate(std::string_view local_hash,
                                                         const records::CloudVersionRef& latest,
                                                         const std::vector<records::CloudVersionRef>& versions) {
    if (latest.content_hash == local_hash) return ClaimSlugMatch{ClaimMatchKind::Latest, latest};
    for (const auto& v : versions)
        if (v.content_hash == local_hash) return ClaimSlugMatch{ClaimMatchKind::Older, v};
    return std::nullopt;
}

// Runs several statements and opens no transaction, so the caller must hold one to keep a partial
// attribution from being stored.
std::expected<void, std::string> write_claim_attribution(db::Connection& c, const records::LibrarySkillRecord& record,
                                                         std::string_view owner_user_id, std::string_view workspace_id,
                                                         records::CloudWorkspaceType workspace_type,
                                                         std::string_view cloud_skill_id,
                                                         const records::CloudVersionRef& base,
                                                         const records::CloudVersionRef& latest,
                                                         const std::optional<records::CloudSkillListing>& listing) {
    auto written = c.execute(db::LIBRARY_SKILL_ATTRIBUTION_UPSERT, record.id, owner_user_id, cloud_skill_id,
                             workspace_id, workspace_type, base.version_id, base.content_hash);
    if (!written) return std::unexpected(fmt::format("写入归属指针失败: {}", written.error().message));
    // The upsert is given the base version alone. The newest version seen in the cloud is written
    // afterwards, which lets a row with base v2 and latest v3 show that the local copy is behind.
    auto observed = c.execute(
        "UPDATE library_skill_attributions SET latest_cloud_version = ?3, latest_cloud_hash = ?4, "
        "updated_at = datetime('now') WHERE library_skill_id = ?1 AND owner_user_id = ?2",
        record.id, owner_user_id, latest.version_id, latest.content_hash);
    if (!observed) return std::unexpected(fmt::format("写入云端版本观察失败: {}", observed.error().message));
    auto shown = listing;
    // The listing comes with the cloud skill, while the folder may hold an older version. With
    // base number 2 and latest 5 the listing is stored with version 2; if the base number is
    // unknown, the listing's own version stays.
    if (shown && base.version_id != latest.version_id && base.version_no) shown->version = base.version_no;
    return apply_cloud_listing_to_library_skill(c, record.id, owner_user_id, shown, false);
}

// Inserts `fresh` when `create` is set, in which case `library_record` is not read. Otherwise it
// updates the content fields of the existing row, whose id stays, so attributions that refer to it
// keep working.
std::expected<void, std::string> refresh_claimed_skill_record(db::Connection& c,
                                                              const records::LibrarySkillRecord& library_record,
                                                              const records::LibrarySkillRecord& fresh, bool create,
                                                              std::string_view local_hash) {
    if (create) {
        if (auto inserted = db::insert_library_skill(c, fresh); !inserted)
            return std::unexpected(fmt::format("写入库记录失败: {}", inserted.error().message));
        return {};
    }
    // An equal hash means the stored manifest fields already describe this content, so nothing is
    // written.
    if (library_record.content_hash == local_hash) return {};
    auto updated = db::update_library_skill_manifest_fields(c, library_record.id, fresh.title, fresh.description,
                                                            fresh.version, local_hash, fresh.manifest_json);
    if (!updated) return std::unexpected(fmt::format("刷新库内容失败: {}", updated.error().message));
    return {};
}

// Fails as a whole only when the library root cannot be resolved. Everything that goes wrong later
// belongs to one decision and is reported under its path, while decisions committed earlier stay.
std::expected<records::CloudClaimResult, std::string> confirm_cloud_claims(
    db::Connection& c, const path& library_root, std::string_view owner_user_id,
    const std::vector<records::CloudClaimConfirmation>& decisions, desktop::ThreadPool& pool) {
    auto root = fs::canonicalize(library_root);
    if (!root) return std::unexpected(fmt::format("库目录不可用: {}", platform::os_error_text(root.error())));
    records::CloudClaimResult result;
    for (const auto& d : decisions) {
        // Decisions with another action are passed over without an entry in the result.
        if (d.action != records::ClaimAction::Associate) continue;
        const auto fail = [&](std::string message) { result.errors.push_back({d.rel_path, std::move(message)}); };
        auto checked = check_decision(c, *root, owner_user_id, d, pool);
        if (!checked) {
            fail(std::move(checked.error()));
            continue;
        }
        if (!*checked) continue;
        // References into `checked`, valid until the end of this iteration.
        const auto& [row, fresh] = **checked;
        const records::CloudVersionRef base{d.base_version_id, d.base_version_no, d.base_hash};
        const records::CloudVersionRef latest{d.latest_version_id, d.latest_version_no, d.latest_hash};
        auto transaction = db::Transaction::begin(c);
        if (!transaction) {
            fail(db_text(transaction.error()));
            continue;
        }
        // `create` is false because the check has already found the row. The attribution is
        // attempted only if the refresh succeeded, and either failure moves on to the next
        // decision with the transaction uncommitted.
        auto written = refresh_claimed_skill_record(c, row, fresh, false, d.local_hash);
        if (written)
            written = write_claim_attribution(c, row, owner_user_id, d.workspace_id, d.workspace_type, d.cloud_skill_id,
                                              base, latest, d.listing);
        if (!written) {
            fail(std::move(written.error()));
            continue;
        }
        if (auto committed = transaction->commit(); !committed) {
            fail(db_text(committed.error()));
            continue;
        }
        records::CloudClaimMatch claimed{row.rel_path,      row.slug,          d.workspace_id, d.cloud_skill_id,
                                         d.base_version_id, d.base_version_no, "confirmed"};
        after_claim(c, library_root, owner_user_id, claimed, row.id);
        result.claimed.push_back(std::move(claimed));
    }
    return result;
}

}  // namespace orvane_lib::library
