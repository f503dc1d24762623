// Where a library skill lands before it is uploaded into a cloud workspace: its place
// `.spaces/<workspace>/<slug>`, and which library entity the upload speaks for there. Planning only
// says what would happen (reuse, overwrite, fork, relocate); committing carries it out, retiring
// an orphan entity that blocks the place first (its folder is kept in the hidden backup folder).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "backend/db/connection.hpp"
#include "backend/records/cloud_results.hpp"
#include "backend/records/library.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

using WorkspaceIdSet = std::unordered_set<std::string>;

// The two moves a committed landing may make: a copy of the skill as a new entity in the space,
// or the skill itself moved there. Given the library root as received, the skill id and the
// workspace id.
struct SpaceLandingMoves {
    std::function<std::expected<records::SpaceForkResult, std::string>(db::Connection&, const std::filesystem::path&,
                                                                       std::string_view, std::string_view)>
        fork;
    std::function<std::expected<records::SpaceRelocateResult, std::string>(
        db::Connection&, const std::filesystem::path&, std::string_view, std::string_view)>
        relocate;
};

struct UploadLandingRequest {
    std::string library_skill_id;
    std::string workspace_id;
    std::optional<std::string> owner_user_id{};
    std::optional<WorkspaceIdSet> visible_workspace_ids{};  // none: no filter
    bool overwrite_existing = false;
    bool commit_landing = false;
};

// Errors: "待上传的库实体不存在", "库目录不可用 {}: {}", the path texts,
// "源实体不存在（可能已被外部删除，交由级联清理处理）", "目标空间目录被非库实体占用，请先移走后再上传: {}", the
// database's text, those of the manifest, the retirement, the overwrite and the two moves, "迁移后的实体丢失",
// "分家后的实体丢失". What an earlier step of a failing call changed stays.
std::expected<records::SpaceUploadResolution, std::string> plan_space_upload_landing(
    db::Connection& c, const std::filesystem::path& library_root, const UploadLandingRequest& request,
    const SpaceLandingMoves& moves, desktop::ThreadPool& pool);

// The ready answer for an entity at `folder`: the owner's attribution (only when its workspace is
// visible) and the workspaces of every owner's attributions. Errors: the database's text.
std::expected<records::SpaceUploadTarget, std::string> load_skill_attribution_workspaces(
    db::Connection& c, const records::LibrarySkillRecord& record, const std::filesystem::path& folder,
    bool reused_existing, bool forked, const std::optional<std::string>& owner_user_id,
    const std::optional<WorkspaceIdSet>& visible_workspace_ids);

}  // namespace orvane_lib::library
