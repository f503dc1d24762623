// Desktop actions and small synchronous commands of the application shell.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/commands/capture/quick_import.hpp"
#include "backend/commands/skill_editors.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/staged_icons.hpp"
#include "backend/lib/handlers.hpp"
#include "backend/lib/runtime_bundle.hpp"
#include "backend/platform/file_write.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/system_path.hpp"
#include "backend/platform/process.hpp"

namespace orvane_lib::commands {

using Bytes = std::vector<std::uint8_t>;

// The desktop's file browser: the default handler that GIO picks for the path.
constexpr const char* kFileBrowser = "gio";

// Each ORVANE_TRY below returns early with its error, so a missing or mistyped `path` never
// reaches the disk or the launcher.
CommandResult open_local_path(CommandCall& call) {
    ORVANE_TRY(path, call.arg<std::string>("path"));
    // A path holding a NUL byte is refused by the start of the browser, with that cause.
    if (platform::refuse_nul(path) && !platform::fs::status_followed(path))
        return std::unexpected(fmt::format("目录不存在：{}", path));
    // The path is its own element of the argument list, so spaces in it do not split it. Success
    // means that the start succeeded; what the browser does afterwards is not reported.
    if (auto started = platform::spawn_detached({kFileBrowser, "open", path}); !started)
        return std::unexpected(fmt::format("无法打开目录：{}", started.error()));
    return lib::answer_null();
}

CommandResult detect_skill_editors(CommandCall&) { return lib::answer_json(detect_installed_skill_editors()); }

// Both arguments are read before anything starts, so a bad `path` cannot leave an editor running.
CommandResult launch_skill_editor(CommandCall& call) {
    ORVANE_TRY(editor_id, call.arg<std::string>("editorId"));
    ORVANE_TRY(path, call.arg<std::string>("path"));
    // The adapter's error text is forwarded without a prefix, unlike the file and folder commands
    // here.
    if (auto launched = launch_editor(editor_id, path); !launched) return std::unexpected(launched.error());
    return lib::answer_null();
}

CommandResult save_exported_file(CommandCall& call) {
    ORVANE_TRY(path, call.arg<std::string>("path"));
    ORVANE_TRY(bytes, call.arg<Bytes>("bytes"));
    // The decoded bytes are the complete new contents; a failed write is answered with the cause
    // behind the prefix.
    if (auto written = platform::replace_file_contents(path, bytes); !written)
        return std::unexpected(fmt::format("写入文件失败：{}", written.error()));
    return lib::answer_null();
}

// Icons and covers are staged the same way: by the digest of their bytes.
static CommandResult stage_image(CommandCall& call) {
    // The bytes are decoded before the state is looked up, so with both missing the caller sees
    // the argument's error.
    ORVANE_TRY(bytes, call.arg<Bytes>("bytes"));
    ORVANE_TRY(state, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(reference, db::stage_icon_bytes(*state, bytes));
    // The answer is the reference, which read_staged_skill_icon later takes to get the same image
    // back.
    return lib::answer_json(reference);
}

CommandResult save_staged_skill_icon(CommandCall& call) { return stage_image(call); }

CommandResult save_staged_skill_cover(CommandCall& call) { return stage_image(call); }

// Serves covers as well as icons, since both are staged through stage_image.
CommandResult read_staged_skill_icon(CommandCall& call) {
    ORVANE_TRY(reference, call.arg<std::string>("reference"));
    ORVANE_TRY(state, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(bytes, db::read_staged_icon_bytes(*state, reference));
    return lib::answer_json(bytes);
}

CommandResult get_runtime_bundle_info(CommandCall&) { return lib::answer_json(lib::runtime_bundle_info()); }

// Keeps no record of earlier reports: each call asks the runtime to show "main" again, also after
// a page reload.
CommandResult main_window_ready(CommandCall& call) {
    call.app().runtime().show_window("main");
    return lib::answer_null();
}

// Answers null once the call returns; nothing about what the user enters comes back through this
// reply.
CommandResult link_input_open(CommandCall& call) {
    capture::open_link_input(call.app());
    return lib::answer_null();
}

}  // namespace orvane_lib::commands
