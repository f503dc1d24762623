// Desktop actions and small synchronous commands of the application shell.
#include "backend/commands/shell/shell_commands.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/adapters/skill_editors.hpp"
#include "backend/capture/quick_import.hpp"
#include "backend/commands/shell/runtime_bundle.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/staged_icons.hpp"
#include "backend/platform/file_write.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/process.hpp"
#include "backend/platform/system_path.hpp"

namespace orvane_lib::commands::shell {

using Bytes = std::vector<std::uint8_t>;

// The desktop's file browser: the default handler that GIO picks for the path.
constexpr const char* kFileBrowser = "gio";
// `gio open` ends as soon as the handler started, or at once when there is none; one slower than
// this (a file manager activated over D-Bus on a busy machine) is taken to have started.
constexpr std::chrono::seconds kFileBrowserAnswer{5};

CommandResult open_local_path(CommandCall& call) {
    TRY_ASSIGN(path, call.arg<std::string>("path"));
    // A path holding a NUL byte names nothing on disk: it is never looked up (the byte would cut it).
    if (!platform::refuse_nul(path) || !platform::fs::status_followed(path))
        return std::unexpected(fmt::format("目录不存在：{}", path));
    if (auto started = platform::run_launcher({kFileBrowser, "open", path}, kFileBrowserAnswer); !started)
        return std::unexpected(fmt::format("无法打开目录：{}", started.error()));
    return answer_null();
}

CommandResult detect_skill_editors(CommandCall&) { return answer_json(adapters::detect_installed_skill_editors()); }

CommandResult launch_skill_editor(CommandCall& call) {
    TRY_ASSIGN(editor_id, call.arg<std::string>("editorId"));
    TRY_ASSIGN(path, call.arg<std::string>("path"));
    if (auto launched = adapters::launch_editor(editor_id, path); !launched) return std::unexpected(launched.error());
    return answer_null();
}

CommandResult save_exported_file(CommandCall& call) {
    TRY_ASSIGN(path, call.arg<std::string>("path"));
    TRY_ASSIGN(bytes, call.arg<Bytes>("bytes"));
    if (auto written = platform::replace_file_contents(path, bytes); !written)
        return std::unexpected(fmt::format("写入文件失败：{}", written.error()));
    return answer_null();
}

// Icons and covers are staged the same way: by the digest of their bytes.
static CommandResult stage_image(CommandCall& call) {
    TRY_ASSIGN(bytes, call.arg<Bytes>("bytes"));
    TRY_ASSIGN(state, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(reference, db::stage_icon_bytes(*state, bytes));
    return answer_json(reference);
}

CommandResult save_staged_skill_icon(CommandCall& call) { return stage_image(call); }

CommandResult save_staged_skill_cover(CommandCall& call) { return stage_image(call); }

CommandResult read_staged_skill_icon(CommandCall& call) {
    TRY_ASSIGN(reference, call.arg<std::string>("reference"));
    TRY_ASSIGN(state, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(bytes, db::read_staged_icon_bytes(*state, reference));
    return answer_json(bytes);
}

CommandResult get_runtime_bundle_info(CommandCall&) { return answer_json(runtime_bundle_info()); }

CommandResult main_window_ready(CommandCall& call) {
    call.app().runtime().show_window("main");
    return answer_null();
}

CommandResult link_input_open(CommandCall& call) {
    orvane_lib::capture::open_link_input(call.app());
    return answer_null();
}

}  // namespace orvane_lib::commands::shell
