/*
 * Checks a picked source folder and copies its tree into agent and project skill folders. The
 * canonical path that the source check yields is the form the copying function expects. Each
 * target is first resolved to a folder, then handed to the one tree copy that both loops share.
 * Failures are gathered as messages beside the finished copies, so a bad target neither stops the
 * others nor undoes them.
 */
#include "backend/library/deployments/copy_to_agents.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/library/core/message_texts.hpp"
#include "backend/library/deployments/project_deployment.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

std::string join_errors(const std::vector<std::string>& errors) {
    std::string joined;
    for (const auto& error : errors) {
        if (!joined.empty()) joined += "；";
        joined += error;
    }
    return joined;
}

// Where one project's copy goes, or the message of the first check it fails.
std::expected<path, std::string> project_skills_folder(const std::string& project_root,
                                                       const std::optional<path>& canonical_library_root,
                                                       const fs::FsSteps& steps) {
    TRY(check_project_root(project_root));
    // Tested before resolving, so a missing project and a file standing in its place get the same
    // message. A link to a folder passes.
    if (!fs::is_directory_followed(project_root)) return std::unexpected(fmt::format("项目不存在: {}", project_root));
    auto canonical = fs::canonicalize(project_root);
    if (!canonical)
        return std::unexpected(
            fmt::format("项目 {}: 无法解析项目目录: {}", project_root, platform::os_error_text(canonical.error())));
    const path folder = *canonical / ".agents" / "skills";
    // Tested before the folder is created, so a project refused here gains no .agents/skills. The
    // project root is canonical by now, because one reached through a link would otherwise not
    // show the library's prefix.
    if (canonical_library_root && fs::starts_with_components(folder, *canonical_library_root))
        return std::unexpected(fmt::format("项目 {}: .agents/skills 位于本地库内，不能作为纯复制目标", project_root));
    if (auto made = steps.create_directories(folder); !made)
        return std::unexpected(
            fmt::format("项目 {}: 无法创建 .agents/skills: {}", project_root, platform::os_error_text(made.error())));
    return folder;
}

}  // namespace

std::expected<path, std::string> check_copy_source(std::string_view source_path) {
    auto canonical = fs::canonicalize(path(source_path));
    if (!canonical)
        return std::unexpected(
            fmt::format("无法读取技能目录 {}: {}", source_path, platform::os_error_text(canonical.error())));
    // The source as given, its last component not followed: a trailing "/" would make lstat
    // resolve a link, so it goes first.
    std::string_view as_given = source_path;
    while (as_given.size() > 1 && as_given.back() == '/') as_given.remove_suffix(1);
    // Two views of the source are needed: the canonical path has already followed a link, so it
    // takes the path as given to show that a link was picked. "/x/skill/" arrives here as
    // "/x/skill", while a lone "/" is kept.
    auto type = fs::entry_type(path(as_given));
    if (!type) return std::unexpected(fmt::format("无法读取技能目录: {}", platform::os_error_text(type.error())));
    // SKILL.md is looked up with links followed, so a link to a regular file passes too.
    if (*type != fs::EntryType::Directory || !fs::is_file_followed(*canonical / "SKILL.md"))
        return std::unexpected(std::string("复制源必须是含 SKILL.md 的普通技能目录"));
    return *canonical;
}

std::expected<std::string, std::string> copy_skill_tree_into(const path& source, const path& target_folder,
                                                             const fs::FsSteps& steps) {
    // The new folder takes the source's last component as its name. That name also ends up in the
    // returned text, hence the UTF-8 check.
    const auto name = fs::last_component(source);
    if (!name || !text::is_valid_utf8(*name)) return std::unexpected(std::string("技能目录名无效"));
    const path created = target_folder / *name;
    // The entry itself is judged, not what it leads to, so a dangling link also counts as taken.
    // An agent id listed twice, or two agents sharing a folder, therefore copies once and reports
    // an error the second time.
    if (fs::entry_type(created)) return std::unexpected(fmt::format("目标已存在同名技能: {}", shown(created)));
    // A project folder inside the source would otherwise copy the copy into itself.
    TRY(sync::check_copy_paths(source, created));
    TRY(sync::copy_dir_recursive(source, created, steps));
    return shown(created);
}

std::expected<records::CopyToAgentsResult, std::string> copy_skill_folder_to_targets(
    const path& canonical_source, const std::vector<std::string>& agent_instance_ids,
    const std::vector<std::string>& project_roots, const std::vector<records::AgentInstance>& agents,
    const path& library_root, const fs::FsSteps& steps) {
    records::CopyToAgentsResult result;
    for (const auto& id : agent_instance_ids) {
        const auto agent = std::find_if(agents.begin(), agents.end(),
                                        [&](const records::AgentInstance& a) { return a.instance_id == id; });
        if (agent == agents.end()) {
            result.errors.push_back(fmt::format("智能体未检测到: {}", id));
            continue;
        }
        // The front() below needs at least one entry.
        if (agent->skill_dirs.empty()) {
            result.errors.push_back(fmt::format("智能体缺少技能目录: {}", id));
            continue;
        }
        // A skill folder that does not exist yet fails this agent alone: the copies already made
        // must still be reported.
        const auto& skill_dir = agent->skill_dirs.front();
        auto folder = fs::canonicalize(skill_dir);
        if (!folder) {
            result.errors.push_back(
                fmt::format("无法解析技能目录 {}: {}", skill_dir, platform::os_error_text(folder.error())));
            continue;
        }
        auto copied = copy_skill_tree_into(canonical_source, *folder, steps);
        if (copied) result.copied.push_back(std::move(*copied));
        else result.errors.push_back(fmt::format("智能体 {}: {}", id, copied.error()));
    }

    std::optional<path> canonical_library_root;
    // Resolved once for the whole loop; the prefix test in project_skills_folder compares
    // canonical paths.
    if (auto root = fs::canonicalize(library_root)) canonical_library_root = std::move(*root);
    for (const auto& project_root : project_roots) {
        auto folder = project_skills_folder(project_root, canonical_library_root, steps);
        if (!folder) {
            result.errors.push_back(std::move(folder.error()));
            continue;
        }
        auto copied = copy_skill_tree_into(canonical_source, *folder, steps);
        if (copied) result.copied.push_back(std::move(*copied));
        else result.errors.push_back(fmt::format("项目 {}: {}", project_root, copied.error()));
    }

    // Partial success is still a result: two copies and one failure return two paths and one
    // message. With no targets given both lists are empty and the call succeeds with nothing done.
    if (result.copied.empty() && !result.errors.empty()) return std::unexpected(join_errors(result.errors));
    return result;
}

}  // namespace orvane_lib::library
