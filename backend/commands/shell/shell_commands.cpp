// Desktop actions and small synchronous commands of the application shell.
#include "backend/commands/shell/shell_commands.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/adapters/skill_editors.hpp"
#include "backend/capture/quick_import.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/commands/shell/runtime_bundle.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/staged_icons.hpp"
#include "backend/platform/file_write.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/process.hpp"
#include "backend/platform/system_path.hpp"

namespace orvane_lib::commands::shell {

// The desktop's file browser: the default handler that GIO picks for the path.
constexpr const char* kFileBrowser = "gio";
// `gio open` ends as soon as the handler started, or at once when there is none; one slower than
// this (a file manager activated over D-Bus on a busy machine) is taken to have started.
constexpr std::chrono::seconds kFileBrowserAnswer{5};

Reply<void> open_local_path(CommandCall&, const OpenLocalPathRequest& request) {
    const auto& path = request.path;
    // A path holding a NUL byte names nothing on disk: it is never looked up (the byte would cut it).
    if (!platform::refuse_nul(path) || !platform::fs::status_followed(path))
        return std::unexpected(fmt::format("目录不存在：{}", path));
    if (auto started = platform::run_launcher({kFileBrowser, "open", path}, kFileBrowserAnswer); !started)
        return std::unexpected(fmt::format("无法打开目录：{}", started.error()));
    return {};
}

Reply<std::vector<adapters::SkillEditorInfo>> detect_skill_editors(CommandCall&) {
    return adapters::detect_installed_skill_editors();
}

Reply<void> launch_skill_editor(CommandCall&, const LaunchSkillEditorRequest& request) {
    return adapters::launch_editor(request.editor_id, request.path);
}

Reply<void> save_exported_file(CommandCall&, const SaveExportedFileRequest& request) {
    if (auto written = platform::replace_file_contents(request.path, request.bytes); !written)
        return std::unexpected(fmt::format("写入文件失败：{}", written.error()));
    return {};
}

// Icons and covers are staged the same way: by the digest of their bytes.
static Reply<std::string> stage_image(CommandCall& call, const StageImageRequest& request) {
    TRY_ASSIGN(state, call.state<db::DatabaseState>("state"));
    return db::stage_icon_bytes(*state, request.bytes);
}

Reply<std::string> save_staged_skill_icon(CommandCall& call, const StageImageRequest& request) {
    return stage_image(call, request);
}

Reply<std::string> save_staged_skill_cover(CommandCall& call, const StageImageRequest& request) {
    return stage_image(call, request);
}

Reply<std::vector<std::uint8_t>> read_staged_skill_icon(CommandCall& call, const ReadStagedSkillIconRequest& request) {
    TRY_ASSIGN(state, call.state<db::DatabaseState>("state"));
    return db::read_staged_icon_bytes(*state, request.reference);
}

Reply<records::InstallationKind> get_runtime_bundle_info(CommandCall&) { return runtime_bundle_info(); }

// The first report of the process's life shows main; a page loaded again later (a reload) reports
// again, and main then stays as the user left it, in the tray or not.
Reply<void> main_window_ready(CommandCall& call) {
    if (auto reported = call.state<MainWindowReported>("mainWindow"); reported && (*reported)->reported.exchange(true))
        return {};
    call.app().runtime().show_window("main");
    return {};
}

Reply<void> link_input_open(CommandCall& call) {
    orvane_lib::capture::open_link_input(call.app());
    return {};
}

}  // namespace orvane_lib::commands::shell
