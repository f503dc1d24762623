/*
 * Records a directory link that already leads into the library as a deployment of the skill behind
 * it, leaving the link as it stands. The first function checks the link, resolves it and works out
 * the target's path relative to the canonical root. That path either finds an existing library row
 * or leads to a new record read from the folder. Both ways end in the commit function, which
 * writes the rows in one transaction and adds the audit entry afterwards. A link path already on
 * record, or an agent that already has the skill, returns early without writing.
 */
#include "backend/library/ingest/register_library_link.hpp"

#include <chrono>

#include <fmt/format.h>

#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/agent_owner.hpp"
#include "backend/library/core/library_entity_manifest.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/name_taken.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/slugs.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

// The target's components below the root joined by "/", or none when the root is no prefix.
std::optional<std::string> rel_path_below(const path& target, const path& root) {
    const auto target_parts = fs::path_components(target.native());
    const auto root_parts = fs::path_components(root.native());
    // Equal lengths are refused too, so the root itself never yields an empty path. For root parts
    // a, b and target parts a, b, team, notes, the loops below compare the first two and return
    // "team/notes".
    if (target_parts.size() <= root_parts.size()) return std::nullopt;
    for (std::size_t i = 0; i < root_parts.size(); ++i)
        if (target_parts[i] != root_parts[i]) return std::nullopt;
    std::string rel;
    for (std::size_t i = root_parts.size(); i < target_parts.size(); ++i) {
        if (!rel.empty()) rel += '/';
        rel += text::to_valid_utf8(target_parts[i]);
    }
    return rel;
}

}  // namespace

std::expected<LinkRegistration, std::string> register_library_link(db::Connection& c, const path& library_root,
                                                                   const path& link,
                                                                   const std::vector<records::AgentInstance>& agents,
                                                                   desktop::ThreadPool& pool) {
    // The entry is examined without following it, since a plain folder must be refused here. After
    // canonicalize only the target would be visible.
    auto type = fs::entry_type(link);
    if (!type)
        return std::unexpected(fmt::format("无法读取链接 {}: {}", shown(link), platform::os_error_text(type.error())));
    if (*type != fs::EntryType::Link) return std::unexpected(fmt::format("登记目标不是目录链接: {}", shown(link)));
    auto target = fs::canonicalize(link);
    if (!target)
        return std::unexpected(fmt::format("库内链接指向的目标不可读: {}", platform::os_error_text(target.error())));

    // The lookup uses the link's own path, not the resolved target, because deployment rows are
    // keyed by the place where the skill appears. A hit returns what is recorded, with an empty
    // slug when the skill row is gone.
    TRY_ASSIGN(existing, db::load_deployment_by_path(c, text::path_to_display_string(shown(link))));
    if (existing) {
        TRY_ASSIGN(skill, db::load_library_skill(c, existing->library_skill_id));
        return LinkRegistration{existing->library_skill_id, skill ? skill->slug : std::string(),
                                existing->mode == records::DeploymentMode::Symlink, true};
    }

    // The target is canonical, so the root must be as well; otherwise a root reached through a
    // link of its own would not match as a prefix.
    auto root = fs::canonicalize(library_root);
    if (!root) return std::unexpected(fmt::format("库目录不可用: {}", platform::os_error_text(root.error())));
    if (!fs::starts_with_components(*target, *root))
        return std::unexpected(fmt::format("链接目标不在本地库内，不能原地登记: {}", shown(*target)));
    // The prefix check above accepts the root itself, which is no skill folder, so it is refused
    // separately.
    if (fs::same_path(*target, *root)) return std::unexpected(std::string("链接目标不能是库根目录"));
    if (!fs::is_directory_followed(*target))
        return std::unexpected(fmt::format("库内链接目标不是目录: {}", shown(*target)));
    const auto rel_path = rel_path_below(*target, *root);
    if (!rel_path) return std::unexpected(std::string("无法计算实体相对库根路径"));
    const auto folder_name = fs::last_component(*target);
    if (!folder_name || !text::is_valid_utf8(*folder_name))
        return std::unexpected(std::string("库内链接目标目录名无效"));
    // A Linux folder name may hold what a stored rel_path must not (":" or "\"): such a row could
    // never be joined back onto the root, so the link is not registered at all.
    auto joined = join_library_rel_path(*root, *rel_path);
    if (!joined) return std::unexpected(fmt::format("库内链接目标路径无法登记: {}", joined.error()));
    // The joined path must lead back to the very folder the link resolves to. A name that had to
    // be altered to become valid UTF-8 fails here instead of storing a path to somewhere else.
    if (!fs::same_path(*joined, *target))
        return std::unexpected(fmt::format("库内链接目标路径无法登记: {}", *rel_path));

    TRY_ASSIGN(row, db::find_library_skill_by_rel_path(c, *rel_path));
    // The skill is already in the library, so its stored id, slug and hash are used and no new
    // record is passed on.
    if (row)
        return commit_library_link_registration(c, link, agents, row->id, row->slug, row->content_hash, std::nullopt);

    // The folder already occupies its own name, so the target is handed to the check as an
    // exception. Without that, a skill could not keep its folder name as its slug.
    const std::string slug = sync::allocate_unique_slug(*folder_name,
                                                        library_slug_taken_except_target(c, *root, *target));
    TRY_ASSIGN(record, read_library_entity_manifest(*target, *rel_path, slug, pool));
    return commit_library_link_registration(c, link, agents, record.id, record.slug, record.content_hash, record);
}

std::expected<LinkRegistration, std::string> commit_library_link_registration(
    db::Connection& c, const path& link, const std::vector<records::AgentInstance>& agents,
    std::string_view library_skill_id, std::string_view slug, std::string_view content_hash,
    const std::optional<records::LibrarySkillRecord>& new_record) {
    const auto owner = find_agent_owning_path(link, agents);
    const std::string now = rfc3339_utc(std::chrono::system_clock::now());
    const std::string link_text = shown(link);

    records::SkillDeploymentRecord row;
    row.id = platform::new_uuid_text();
    row.library_skill_id = std::string(library_skill_id);
    row.target_path = link_text;
    row.scope = records::DeploymentScope::AgentGlobal;
    // A link outside every known agent is still registered, with no instance or tool on its row.
    if (owner) {
        row.agent_instance_id = owner->instance_id;
        row.tool_type = owner->tool_type;
    }
    row.mode = records::DeploymentMode::Symlink;
    row.deployed_hash = std::string(content_hash);
    row.health_status = records::DeploymentHealth::Ok;
    row.last_checked_at = now;
    row.created_at = now;
    row.updated_at = now;

    // An agent that already has this skill gets no second row, even when the new link has another
    // path. A new record has no deployments yet, so the search is skipped for it.
    if (!new_record) {
        TRY_ASSIGN(deployments, db::list_skill_deployments(c, library_skill_id));
        for (const auto& deployment : deployments) {
            if (deployment.scope == records::DeploymentScope::AgentGlobal &&
                deployment.agent_instance_id == row.agent_instance_id)
                return LinkRegistration{std::string(library_skill_id), std::string(slug), true, true};
        }
    }

    TRY_ASSIGN(transaction, db::Transaction::begin(c));
    // The skill row goes in before the deployment row that refers to it. Rows of other skills at
    // this path are removed first, so that the path ends up with one owner.
    const auto write = [&]() -> db::DbResult<void> {
        if (new_record) TRY(db::insert_library_skill(c, *new_record));
        TRY(db::delete_other_deployments_at_path(c, text::path_to_display_string(link_text), library_skill_id));
        TRY(db::insert_skill_deployment(c, row));
        return {};
    };
    // Returning here leaves the transaction uncommitted, so a skill row inserted just before does
    // not remain without its deployment.
    if (auto written = write(); !written)
        return std::unexpected(fmt::format("库内链接登记失败: {}", written.error().to_string()));
    if (auto committed = transaction.commit(); !committed)
        return std::unexpected(fmt::format("库内链接登记事务提交失败: {}", committed.error().to_string()));

    // The audit entry is written after the commit and its result is ignored, so a failure there
    // cannot turn a finished registration into an error.
    records::json::Value metadata = records::json::Value::object();
    metadata["slug"] = std::string(slug);
    metadata["linkPath"] = link_text;
    metadata["newRecord"] = new_record.has_value();
    (void)db::record_audit_event(c, db::AuditOperation::LibraryAdoptLibraryLink, db::kAuditResourceLibrarySkill,
                                 std::string(library_skill_id), db::kAuditResultSuccess, std::nullopt, metadata);
    // The last value is false only on this path, which wrote a new row; the early returns for
    // known links give true.
    return LinkRegistration{std::string(library_skill_id), std::string(slug), true, false};
}

}  // namespace orvane_lib::library
