/*
 * Keeps a fixed table of editors with the places each may be installed, and uses it to list the
 * editors present and to start one on a folder. Both requests go through the same candidate
 * lookup, so they agree on what counts as installed. Results are not cached; each call looks at
 * the disk again.
 */
#include "backend/adapters/skill_editors.hpp"

#include <fmt/format.h>

#include "backend/adapters/env_placeholder.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/process.hpp"
#include "backend/platform/system_path.hpp"

namespace orvane_lib::adapters {
namespace {

// The first candidate that names an existing regular file.
std::optional<std::string> find_executable(const SkillEditorDescriptor& editor) {
    for (auto candidate : editor.candidates) {
        // A candidate that expands to no value is skipped just like a missing file. The table
        // order decides: with both /usr/share/code/code and /usr/bin/code present, the first is
        // returned.
        auto expanded = adapters::expand_env_placeholder(candidate);
        if (expanded && platform::fs::is_file_followed(*expanded)) return expanded;
    }
    return std::nullopt;
}

}  // namespace

const std::vector<SkillEditorDescriptor>& skill_editors() {
    // Built once on first use and kept until the process ends, so the row pointer taken in
    // launch_editor stays valid.
    static const std::vector<SkillEditorDescriptor> table = {
        {"vscode",
         "VS Code",
         {"/usr/share/code/code", "/usr/bin/code", "/usr/local/bin/code", "/snap/bin/code", "{HOME}/.local/bin/code"},
         std::nullopt},
        {"zcode",
         "ZCode",
         {"/opt/ZCode/zcode", "{HOME}/.local/share/ZCode/zcode", "/usr/bin/zcode"},
         "--open-workspace"},
        {"trae",
         "Trae",
         {"{HOME}/.local/share/Trae/trae", "/opt/Trae/trae", "/usr/share/trae/trae", "/usr/bin/trae"},
         std::nullopt},
    };
    return table;
}

std::vector<SkillEditorInfo> detect_installed_skill_editors() {
    std::vector<SkillEditorInfo> found;
    for (const auto& editor : skill_editors())
        if (find_executable(editor)) found.push_back({std::string(editor.id), std::string(editor.label)});
    return found;
}

std::expected<void, std::string> launch_editor(std::string_view editor_id, const std::string& path) {
    // A path holding a NUL byte names nothing on disk: it is never looked up (the byte would cut it).
    if (!platform::refuse_nul(path) || !platform::fs::is_directory_followed(path))
        return std::unexpected(fmt::format("目录不存在：{}", path));
    const SkillEditorDescriptor* editor = nullptr;
    for (const auto& row : skill_editors())
        if (row.id == editor_id) editor = &row;
    if (!editor) return std::unexpected(fmt::format("未知编辑器：{}", editor_id));
    auto executable = find_executable(*editor);
    if (!executable) return std::unexpected(fmt::format("{} 未安装或安装位置异常", editor->label));
    // The folder goes last, after the optional extra argument: zcode is started as executable,
    // --open-workspace, path.
    std::vector<std::string> argv{*executable};
    if (editor->extra_argument) argv.emplace_back(*editor->extra_argument);
    argv.push_back(path);
    if (auto started = platform::spawn_detached(argv); !started)
        return std::unexpected(fmt::format("无法启动 {}：{}", editor->label, started.error()));
    return {};
}

}  // namespace orvane_lib::adapters
