// In-place registration of a directory link found in an agent's skill folder whose target already
// lies inside the library: the target folder gets a library row when it has none, and the link is
// recorded as an agent-global link deployment of it. Nothing on disk is moved, copied or changed.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/library.hpp"
#include "backend/records/scan.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

struct LinkRegistration {
    std::string library_skill_id;
    std::string slug;
    bool symlink = false;             // the link's row is a link deployment
    bool already_registered = false;  // nothing had to be written

    bool operator==(const LinkRegistration&) const = default;
};

// A link that already has a deployment row at its path is registered as it is, wherever it leads
// now. Otherwise the link must lead to a folder strictly inside the library whose path relative to
// the root can be stored and joined back. Errors: "无法读取链接 {}: {}", "登记目标不是目录链接: {}",
// "库内链接指向的目标不可读: {}", "库目录不可用: {}", "链接目标不在本地库内，不能原地登记: {}",
// "链接目标不能是库根目录", "库内链接目标不是目录: {}", "无法计算实体相对库根路径",
// "库内链接目标目录名无效", "库内链接目标路径无法登记: {}", those of read_library_entity_manifest
// and of commit_library_link_registration, and the database's texts of the lookups.
std::expected<LinkRegistration, std::string> register_library_link(db::Connection& c,
                                                                   const std::filesystem::path& library_root,
                                                                   const std::filesystem::path& link,
                                                                   const std::vector<records::AgentInstance>& agents,
                                                                   desktop::ThreadPool& pool);

// The writing half: in one transaction, the new library row (when given), the removal of other
// skills' rows at the link's path, and the link's own row for the agent that owns its folder.
// Without a new row, a skill that already has an agent-global row for that agent is left as it is.
// Errors: the database's texts of the listing and of opening the transaction,
// "库内链接登记失败: {}", "库内链接登记事务提交失败: {}".
std::expected<LinkRegistration, std::string> commit_library_link_registration(
    db::Connection& c, const std::filesystem::path& link, const std::vector<records::AgentInstance>& agents,
    std::string_view library_skill_id, std::string_view slug, std::string_view content_hash,
    const std::optional<records::LibrarySkillRecord>& new_record);

}  // namespace orvane_lib::library
