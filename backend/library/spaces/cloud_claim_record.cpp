/*
 * Writes and deletes the link between a library skill and its owner's cloud skill. Recording first
 * checks the attribution already stored, then upserts the new one and marks the listing as synced;
 * clearing deletes the row and then drops the owner's claims from the identity index.
 */
#include "backend/library/spaces/cloud_claim_record.hpp"

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/cloud_listing.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace {

std::expected<void, std::string> check_claim_allowed(db::Connection& c, const LibrarySkillClaim& claim) {
    TRY_ASSIGN(attribution, db::load_skill_attribution(c, claim.library_skill_id, claim.owner_user_id));
    if (!attribution) return {};
    const auto& visible = claim.visible_workspace_ids;
    // A missing or empty set of visible workspaces cannot prove that the old one is gone, so such
    // claims fall through to the identity comparison below.
    if (visible && !visible->empty() && !visible->contains(attribution->workspace_id) &&
        visible->contains(claim.workspace_id)) {
        TRY_ASSIGN(skill, db::load_library_skill(c, claim.library_skill_id));
        if (!skill) return std::unexpected(std::string("待上传的库实体不存在"));
        TRY_ASSIGN(place, space_entity_rel_path(claim.workspace_id, skill->slug));
        // For workspace "w2" and slug "notes" the row must already read ".spaces/w2/notes"; the
        // claim itself moves nothing.
        if (skill->rel_path != place) return std::unexpected(std::string("技能尚未落位目标空间，请重新发起上传"));
        return {};
    }
    // Publishing the same cloud skill again is allowed and goes on to the upsert.
    if (attribution->cloud_skill_id == claim.cloud_skill_id) return {};
    return std::unexpected(std::string("该技能已归属其他云端身份，请先移出本地库后再重新发布"));
}

}  // namespace

std::expected<void, std::string> record_library_skill_claim(db::Connection& c, const LibrarySkillClaim& claim) {
    TRY(check_claim_allowed(c, claim));
    TRY(c.execute(db::LIBRARY_SKILL_ATTRIBUTION_UPSERT, claim.library_skill_id, claim.owner_user_id,
                  claim.cloud_skill_id, claim.workspace_id, claim.workspace_type, claim.cloud_version_id,
                  claim.manifest_content_hash));
    return mark_listing_synced(c, claim.library_skill_id, claim.owner_user_id);
}

std::expected<void, std::string> clear_owner_attribution(db::Connection& c, const std::filesystem::path& library_root,
                                                         std::string_view owner_user_id,
                                                         std::string_view library_skill_id) {
    // Read before the delete, so a failed read returns with the attribution still in place.
    TRY_ASSIGN(skill, db::load_library_skill(c, library_skill_id));
    TRY(c.execute("DELETE FROM library_skill_attributions WHERE library_skill_id = ?1 AND owner_user_id = ?2",
                  library_skill_id, owner_user_id));
    if (skill) (void)remove_index_claims(library_root, skill->rel_path, owner_user_id);
    return {};
}

}  // namespace orvane_lib::library
