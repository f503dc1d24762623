#include "backend/scan/uninstall.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "backend/adapters/detection.hpp"
#include "backend/adapters/scanner.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/scan_state.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"
#include "desktop/paths.hpp"

namespace orvane_lib::scan {

namespace fs = platform::fs;
using std::filesystem::path;

namespace {

auto logger() { return desktop::log::target("orvane_lib::scan"); }

constexpr std::string_view kStagingPrefix = ".orvane-uninstall-";

// The form roots and folders are compared in: resolved when possible, else the text without
// trailing separators.
path comparison_form(const path& given) {
    if (auto resolved = fs::canonicalize(given)) return std::move(*resolved);
    std::string text = given.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool strictly_below(const path& p, const path& root) {
    return fs::starts_with_components(p, root) && !fs::same_path(p, root);
}

struct Fence {
    std::vector<path> roots;  // comparison forms
    std::optional<path> library_root;
    std::optional<path> home;

    explicit Fence(const UninstallFence& given) {
        if (given.library_root) library_root = comparison_form(*given.library_root);
        if (given.home) home = comparison_form(*given.home);
        for (const auto& root : given.roots) {
            auto form = comparison_form(root);
            // Library skills leave through the library's own removal, never through this one.
            if (library_root && fs::starts_with_components(form, *library_root)) continue;
            roots.push_back(std::move(form));
        }
    }

    bool is_root(const path& folder) const {
        if (std::any_of(roots.begin(), roots.end(), [&](const path& r) { return fs::same_path(folder, r); }))
            return true;
        return (home && fs::same_path(folder, *home)) || (library_root && fs::same_path(folder, *library_root));
    }

    // `entry` is the resolved parent joined with the entry's own name. A root is never deleted,
    // even one that lies below another.
    bool contains(const path& entry) const {
        if (is_root(entry) || (home && fs::starts_with_components(*home, entry))) return false;
        if (library_root &&
            (fs::starts_with_components(entry, *library_root) || fs::starts_with_components(*library_root, entry)))
            return false;
        return std::any_of(roots.begin(), roots.end(), [&](const path& r) { return strictly_below(entry, r); });
    }
};

// A skill folder holds SKILL.md; a link is removed as a link, whatever it points to.
bool is_skill_entry(const path& entry, fs::EntryType type) {
    if (type == fs::EntryType::Link) return true;
    if (type != fs::EntryType::Directory) return false;
    auto skill_md = fs::entry_type(entry / "SKILL.md");
    return skill_md && *skill_md != fs::EntryType::Directory;
}

struct Checked {
    path parent;           // as given
    path resolved_parent;  // canonical, for the climb
    path entry;            // parent joined with the name, a link at the end not followed
};

struct Staged {
    path source;
    path staging;
};

bool is_permission_denied(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// Moves the staged entries back, newest first; the notes of what could not be.
std::vector<std::string> roll_back(const std::vector<Staged>& staged, const fs::FsSteps& steps) {
    std::vector<std::string> notes;
    for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
        // Not followed: a staged link whose target is gone must still come back.
        if (!fs::entry_type(it->staging)) continue;
        if (fs::entry_type(it->source)) {
            notes.push_back(fmt::format("原路径已被占用：{}", it->source.string()));
            continue;
        }
        if (auto back = steps.rename_noreplace(it->staging, it->source); !back)
            notes.push_back(fmt::format("{}: {}", it->source.string(), platform::os_error_text(back.error())));
    }
    return notes;
}

std::string rollback_failure(const std::vector<Staged>& staged, const fs::FsSteps& steps, std::string failure) {
    auto notes = roll_back(staged, steps);
    if (notes.empty()) return failure;
    std::string joined;
    for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
    return fmt::format("卸载回滚未完整恢复：{}", joined);
}

// Every check, for every path, before anything is touched; the first failure ends the call.
std::expected<std::vector<std::optional<Checked>>, std::string> validate(
    const std::vector<std::string>& requested, const std::vector<std::string>& last_scan_paths, const Fence& fence) {
    if (requested.empty()) return std::unexpected(std::string("没有可删除的技能目录"));
    const std::unordered_set<std::string> scanned(last_scan_paths.begin(), last_scan_paths.end());
    std::unordered_set<std::string> seen;
    std::vector<std::optional<Checked>> checked;
    for (const auto& p : requested) {
        if (!seen.insert(p).second) return std::unexpected(fmt::format("卸载路径重复：{}", p));
        if (!scanned.contains(p)) return std::unexpected(fmt::format("路径不在最近扫描结果中，拒绝删除：{}", p));
        auto parent = fs::parent_of(p);
        auto name = fs::last_component(p);
        std::optional<Checked> found;
        if (parent && !parent->empty() && name) found = Checked{*parent, {}, *parent / *name};
        // Rebuilt from parent and name, so a trailing separator cannot make lstat follow a link.
        auto type = fs::entry_type(found ? found->entry : path(p));
        if (!type) return std::unexpected(fmt::format("技能目录不存在：{}", p));
        if (!is_skill_entry(found ? found->entry : path(p), *type))
            return std::unexpected(fmt::format("卸载目标不是普通技能目录：{}", p));
        auto resolved_parent = found ? fs::canonicalize(found->parent) : std::unexpected(std::error_code());
        if (!resolved_parent || !fence.contains(*resolved_parent / *name))
            return std::unexpected(fmt::format("卸载路径不在技能目录内，拒绝删除：{}", p));
        found->resolved_parent = std::move(*resolved_parent);
        checked.push_back(std::move(found));
    }
    return checked;
}

// Removes the folders above a deleted entry while they are empty, stopping at the first root.
void remove_emptied_parents(const path& start, const Fence& fence) {
    for (std::optional<path> folder = start; folder && !folder->empty(); folder = fs::parent_of(*folder)) {
        if (fence.is_root(*folder)) return;
        std::error_code ec;
        if (!std::filesystem::remove(*folder, ec) || ec) return;
    }
}

}  // namespace

std::vector<std::string> known_skill_roots(const std::vector<records::AgentInstance>& agents,
                                           const std::vector<records::ScanSource>& sources,
                                           const std::vector<std::string>& project_roots) {
    std::vector<std::string> roots;
    for (const auto& agent : agents) roots.insert(roots.end(), agent.skill_dirs.begin(), agent.skill_dirs.end());
    const auto add_project = [&](const std::string& project) {
        if (path(project).is_absolute()) roots.push_back((path(project) / ".agents" / "skills").string());
    };
    for (const auto& project : project_roots) add_project(project);
    for (const auto& source : sources) {
        add_project(source.path);
        auto canonical = fs::canonicalize(source.path);
        if (!path(source.path).is_absolute() || !canonical) continue;
        // Only where skills are found, not hashed: the walk is the one the scan makes.
        for (const auto& skill : adapters::scan_skill_dirs(*canonical, std::nullopt, std::nullopt, {}).skills) {
            auto folder = fs::parent_of(skill.path);
            if (folder && fs::starts_with_components(*folder, *canonical)) roots.push_back(folder->string());
        }
    }
    return roots;
}

std::expected<std::vector<std::string>, std::string> uninstall_scanned_skill_dirs(
    const std::vector<std::string>& requested, const std::vector<std::string>& last_scan_paths,
    const UninstallFence& given_fence, const fs::FsSteps& steps) {
    const Fence fence(given_fence);
    TRY_ASSIGN(checked, validate(requested, last_scan_paths, fence));

    std::vector<Staged> staged;
    for (std::size_t i = 0; i < requested.size(); ++i) {
        const auto& p = requested[i];
        if (!checked[i])
            return std::unexpected(rollback_failure(staged, steps, fmt::format("技能目录缺少父目录：{}", p)));
        const auto& entry = checked[i]->entry;
        path staging = checked[i]->parent / (std::string(kStagingPrefix) + platform::new_uuid_text());
        if (auto moved = steps.rename_noreplace(entry, staging); !moved) {
            const auto error = moved.error();
            auto failure = is_permission_denied(error)
                               ? std::string("请先关闭正在使用该技能的 IDE 再卸载")
                               : fmt::format("无法暂存待卸载技能目录 {}: {}", p, platform::os_error_text(error));
            return std::unexpected(rollback_failure(staged, steps, std::move(failure)));
        }
        staged.push_back({entry, std::move(staging)});
    }

    for (const auto& s : staged) {
        // remove_all removes a link as a link, so what a staged link leads to is never touched.
        if (auto removed = steps.remove_all(s.staging); !removed)
            logger()->warn("卸载暂存目录清理失败，将保留待后续清理: {} ({})", s.staging.string(),
                           platform::os_error_text(removed.error()));
    }
    for (const auto& c : checked) remove_emptied_parents(c->resolved_parent, fence);
    return requested;
}

std::expected<std::vector<std::string>, std::string> uninstall_skills(db::DatabaseState& db,
                                                                      const std::vector<std::string>& requested,
                                                                      const std::vector<records::ScanSource>& sources,
                                                                      const std::optional<path>& library_root) {
    TRY_ASSIGN(connection, db.connection.lock());
    TRY_ASSIGN(state, db::load_skill_scan_state(*connection));
    TRY_ASSIGN(projects, db::list_project_roots(*connection));
    UninstallFence fence;
    fence.roots = known_skill_roots(adapters::detect_agents(), sources, projects);
    fence.library_root = library_root;
    if (auto home = desktop::paths::home_dir()) fence.home = std::move(*home);
    return uninstall_scanned_skill_dirs(requested, state.last_scan_paths, fence);
}

}  // namespace orvane_lib::scan
