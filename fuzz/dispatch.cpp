// Commands from a page, as garbage: a command name and a body of arbitrary bytes go through the
// real dispatcher of an application made by the real builder, in a headless host whose home and
// data folders are fresh temporary ones. Every call must be answered, and every answer (a result
// or a rejection) must be JSON the page can read.
//
// Input: byte 0 holds flags (bit 0: the body is a raw byte body rather than JSON text; bit 1: the
// name is picked from the command table by byte 1 instead of being spelled by the input; bit 2:
// the call comes from the "quick-import" window instead of "main"). Unless picked, byte 1 is the
// length of the name, whose bytes follow. The rest is the body.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/lib/builder.hpp"
#include "backend/lib/command_table.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "fuzz/check.hpp"
#include "fuzz/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using orvane_lib::lib::command_table;
using orvane_lib::lib::find_command;

// Commands that run on every input that names them: their work stays in the app data folder and
// the database, or only reads.
constexpr std::string_view kRun[] = {
    "apply_cloud_skill_cover_to_library",
    "apply_cloud_skill_icon_to_library",
    "canonicalize_scan_source_path",
    "capture_shortcut_status",
    "clear_app_update_cache",
    "complete_library_skill_claim",
    "detect_skill_editors",
    "e2e_device_key",
    "e2e_paths",
    "get_runtime_bundle_info",
    "get_skill_scan_state",
    "link_shortcut_status",
    "list_library_skills",
    "mark_library_skill_listing_synced",
    "observe_library_cloud_versions",
    "read_cloud_media_cache",
    "read_skill_file",
    "read_staged_skill_icon",
    "record_client_event",
    "record_http_event",
    "refresh_library_identity_index",
    "resolve_import_sources",
    "save_skill_scan_state",
    "save_staged_skill_cover",
    "save_staged_skill_icon",
    "set_library_skill_cover_record",
    "set_library_skill_display_metadata",
    "set_library_skill_display_style_record",
    "set_library_skill_icon_record",
    "take_feature_usage_trigger",
    "write_cloud_media_cache",
};

struct Skipped {
    std::string_view name;
    std::string_view reason;
};

// Commands never run here, whatever their arguments, and why. Their arguments are read inside
// their handlers, next to their work, so none of their reading is reached either.
constexpr Skipped kSkipped[] = {
    {"add_library_skill_deployment", "creates links and copies at target paths from its arguments"},
    {"check_signed_app_update", "asks the update server"},
    {"clear_library_skill_attribution", "moves library folders"},
    {"configure_scan_watcher", "watches folders its arguments name, from threads that outlive the call"},
    {"confirm_library_cloud_claims", "moves library folders"},
    {"copy_skill_to_agents", "copies folders into the agents' folders its arguments name"},
    {"delete_refresh_token", "talks to the system's secret store"},
    {"detach_space_skill_locally", "moves library folders"},
    {"discard_import_staging", "deletes a folder its argument chooses"},
    {"download_signed_app_update", "downloads from the update server"},
    {"e2e_macos_window_appearance", "changes a window"},
    {"export_diagnostics", "writes an archive at the path its argument names"},
    {"fetch_app_release", "asks the release server"},
    {"fetch_import_source", "downloads from the network"},
    {"fork_library_skill_to_space", "copies library folders"},
    {"ingest_skill_into_library", "moves the folders its arguments name"},
    {"inspect_skill_manifest", "walks the folder its argument names, the whole disk for /"},
    {"install_cloud_skill_to_library", "writes a folder tree from its arguments into the library"},
    {"install_signed_app_update", "starts an installer"},
    {"launch_skill_editor", "starts an editor program"},
    {"link_input_open", "opens a window"},
    {"load_refresh_token", "talks to the system's secret store"},
    {"main_window_ready", "shows a window"},
    {"migrate_library_entities_to_spaces", "moves library folders"},
    {"notify_critical_failure", "shows a desktop notification"},
    {"ocr_extract_text", "runs the OCR engine, seconds per input"},
    {"open_diagnostics_console", "opens a window"},
    {"open_local_path", "starts the system's file browser"},
    {"prepare_skill_upload", "walks the folder its argument names, the whole disk for /"},
    {"pull_project_deployment", "overwrites folders in the project its arguments name"},
    {"push_project_deployment", "overwrites folders in the project its arguments name"},
    {"quick_import_close", "drives the capture window"},
    {"quick_import_delivery_ack", "drives the capture window"},
    {"quick_import_ready", "drives the capture window"},
    {"quick_import_relayout", "drives the capture window"},
    {"quick_link_expand", "drives the capture window"},
    {"reconcile_deployment_intents", "creates and deletes links and copies at recorded target paths"},
    {"reconcile_library_cloud_claims", "moves library folders"},
    {"rehome_library_skill_deployments", "replaces links and copies at recorded target paths"},
    {"relocate_library_skill_to_space", "moves library folders"},
    {"remove_deployment", "deletes links and copies at recorded target paths"},
    {"remove_from_library", "deletes library folders and their deployments"},
    {"repair_library_skill_deployment", "replaces links and copies at recorded target paths"},
    {"resolve_library_link_replaced", "replaces links and copies at recorded target paths"},
    {"resolve_project_divergence", "overwrites folders in the project its arguments name"},
    {"resolve_space_upload_target", "moves library folders when it commits a landing"},
    {"restart_app", "restarts the process"},
    {"save_exported_file", "writes the file its argument names, anywhere"},
    {"scan_agents", "starts the agents' programs to read their versions"},
    {"set_capture_shortcut", "registers a shortcut with the desktop"},
    {"set_link_shortcut", "registers a shortcut with the desktop"},
    {"store_refresh_token", "talks to the system's secret store"},
    {"switch_deployment_mode", "replaces links and copies at recorded target paths"},
    {"uninstall_skills", "deletes the folders its arguments name"},
    {"update_managed_cloud_skill", "writes a folder tree from its arguments into the library"},
};

bool runs(std::string_view name) { return std::find(std::begin(kRun), std::end(kRun), name) != std::end(kRun); }
bool skipped(std::string_view name) {
    return std::any_of(std::begin(kSkipped), std::end(kSkipped), [&](const Skipped& s) { return s.name == name; });
}

// A command added to the table must be put in one of the two lists before it is fuzzed (or,
// through the corpus replay, before the tests pass): nothing new runs here unseen.
void check_lists_cover_the_table() {
    bool complete = true;
    for (const auto& entry : command_table()) {
        if (runs(entry.name) == skipped(entry.name)) {
            std::fprintf(stderr, "fuzz/dispatch.cpp: put command %.*s in exactly one of kRun and kSkipped\n",
                         static_cast<int>(entry.name.size()), entry.name.data());
            complete = false;
        }
    }
    for (auto name : kRun)
        if (!find_command(name)) {
            std::fprintf(stderr, "fuzz/dispatch.cpp: kRun names %.*s, which is no command\n",
                         static_cast<int>(name.size()), name.data());
            complete = false;
        }
    for (const auto& s : kSkipped)
        if (!find_command(s.name)) {
            std::fprintf(stderr, "fuzz/dispatch.cpp: kSkipped names %.*s, which is no command\n",
                         static_cast<int>(s.name.size()), s.name.data());
            complete = false;
        }
    if (!complete) std::abort();
}

fs::path g_root;
std::unique_ptr<desktop::HeadlessHost> g_host;
std::size_t g_calls = 0;

// The data the commands leave behind (staged images, cache files, rows) grows with every input;
// now and then the application starts again on empty folders.
constexpr std::size_t kCallsPerStart = 4096;

void start_app() {
    if (g_host) g_host.reset();
    std::error_code ignored;
    for (const char* folder : {"home", "data", "config", "cache", "state"}) {
        fs::remove_all(g_root / folder, ignored);
        fs::create_directories(g_root / folder, ignored);
    }
    g_host = std::make_unique<desktop::HeadlessHost>();
    if (auto started = g_host->start(orvane_lib::lib::make_builder()); !started) {
        std::fprintf(stderr, "fuzz: the application did not start: %s\n", started.error().c_str());
        std::abort();
    }
    for (const auto& dialog : g_host->dialogs()) {
        std::fprintf(stderr, "fuzz: the application's set-up failed: %s\n%s\n", dialog.title.c_str(),
                     dialog.text.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    check_lists_cover_the_table();

    std::string pattern = (fs::temp_directory_path() / "quillmere-fuzz-dispatch-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("fuzz: mkdtemp");
        std::abort();
    }
    g_root = pattern;
    ::setenv("HOME", (g_root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (g_root / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (g_root / "state").c_str(), 1);
    // The database engine's own temporary files, which it would otherwise put in /var/tmp.
    fs::create_directories(g_root / "tmp");
    ::setenv("SQLITE_TMPDIR", (g_root / "tmp").c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_root, ignored);
    });

    std::vector<fs::path> writable{g_root, fs::current_path(), "/dev"};
    if (const char* tmp = std::getenv("TMPDIR")) writable.emplace_back(tmp);
    fuzz::fence_writes(writable);

    desktop::log::init({.directory = {}, .console = false});
    start_app();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() < 2) return 0;
    const auto flags = static_cast<unsigned char>(input[0]);
    const auto choice = static_cast<unsigned char>(input[1]);
    std::string_view rest = input.substr(2);

    std::string name;
    if (flags & 2) {
        const auto table = command_table();
        name = table[choice % table.size()].name;
    } else {
        const std::size_t length = std::min<std::size_t>(choice, rest.size());
        name = rest.substr(0, length);
        rest.remove_prefix(length);
    }
    if (find_command(name) && !runs(name)) return 0;

    // Read as the hosts read a request body: a body they cannot read never reaches a command.
    auto payload = desktop::payload_from_body(rest, !(flags & 1));
    if (!payload) return 0;

    if (++g_calls % kCallsPerStart == 0) start_app();
    const std::string window = (flags & 4) ? "quick-import" : "main";
    auto reply = g_host->invoke(name, std::move(*payload), window, std::chrono::seconds(60));
    fuzz::check(reply.has_value(), "a call got no answer", input);
    if (reply->ok)
        fuzz::check(orvane_lib::records::json::parse_json(reply->json).has_value(),
                    "an answer is not JSON a page can read", input);
    else fuzz::check(orvane_lib::text::is_valid_utf8(reply->error), "a rejection is not text a page can read", input);
    return 0;
}
