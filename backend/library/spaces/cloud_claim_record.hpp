// The owner's cloud identity of one library skill, written after a publish and forgotten on
// request: the attribution row (base = latest = the published version) with its listing digest,
// and its mirror in the identity index.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "backend/db/connection.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::library {

struct LibrarySkillClaim {
    std::string owner_user_id;
    std::string library_skill_id;
    std::string cloud_skill_id;
    std::string cloud_version_id;
    std::string manifest_content_hash;
    std::string workspace_id;
    records::CloudWorkspaceType workspace_type{};
    // The workspaces the user can see now; none means no such test.
    std::optional<std::unordered_set<std::string>> visible_workspace_ids{};
};

// A skill that already speaks for another cloud skill is refused, unless that identity lies in a
// workspace the user no longer sees and the skill already stands at its place in the claimed
// workspace's space. Errors: the database's text, "待上传的库实体不存在", those of
// space_entity_rel_path, "技能尚未落位目标空间，请重新发起上传",
// "该技能已归属其他云端身份，请先移出本地库后再重新发布".
std::expected<void, std::string> record_library_skill_claim(db::Connection& c, const LibrarySkillClaim& claim);

// Deletes the owner's attribution of the skill and, when the skill exists, the owner's claims on
// its folder in the identity index (a failure there is ignored). A missing skill or row is no
// error. Errors: the database's text.
std::expected<void, std::string> clear_owner_attribution(db::Connection& c, const std::filesystem::path& library_root,
                                                         std::string_view owner_user_id,
                                                         std::string_view library_skill_id);

}  // namespace orvane_lib::library
