// quillmere-invoke: runs one application command headlessly, the way a window would call it.
//
//   quillmere-invoke [--raw-body FILE] [--window LABEL] [--log-stderr] <command> ['<json>']
//   quillmere-invoke [--window LABEL] [--log-stderr] --script FILE
//   quillmere-invoke --list
//   quillmere-invoke --schema
//
// The answer's JSON goes to standard output and nothing else does; a rejection prints its text as
// the last line of standard error and exits 1. The JSON arguments are read as a window's request
// body is. Which app data folder is used follows HOME and the XDG variables, as for the
// application itself. --list prints the command table, one "<name>\t<pool>" line per command in
// the table's order, and touches no data folder. --schema prints the TypeScript types of what
// crosses the command channel (the page's frontend/src/bridge/wire.generated.ts), likewise.
//
// --script runs the lines of FILE in order in one process: "<command> [<json>]" calls a command,
// "sleep <seconds>" pauses, blank lines and lines starting with "#" are passed over. Every outcome
// is one line on standard output, in the order it happened: "answer <command> <json>",
// "error <command> <text>" (a line that cannot be read is an error of its first word), and
// "event <name> <payload>" for each event the application sends, printed as soon as it is sent
// (during a pause too). The exit code is 0 once the script has run to its end.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "backend/app_services/update/update_endpoints.hpp"
#include "backend/cloud_session/refresh_token_store.hpp"
#include "backend/context/app_context.hpp"
#include "backend/context/import_endpoints.hpp"
#include "backend/lib/builder.hpp"
#include "backend/lib/command_table.hpp"
#include "backend/lib/invoke_script.hpp"
#include "backend/lib/wire_types.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "desktop/paths.hpp"

namespace {

// How long the runner waits for an answer: longer than any command's own limit (the package
// installer's hour is the longest), so that what gets printed is the command's own time-out text.
constexpr auto kAnswerLimit = std::chrono::hours(2);

int usage() {
    std::cerr << "usage: quillmere-invoke [--raw-body FILE] [--window LABEL] [--log-stderr] <command> ['<json>']\n"
                 "       quillmere-invoke [--window LABEL] [--log-stderr] --script FILE\n"
                 "       quillmere-invoke --list\n"
                 "       quillmere-invoke --schema\n";
    return 2;
}

// Prints the events sent since the last call; `printed` counts those already shown.
void print_new_events(const desktop::HeadlessHost& host, std::size_t& printed) {
    auto events = host.events();
    for (; printed < events.size(); ++printed) {
        const auto& e = events[printed];
        std::cout << orvane_lib::lib::script_output_line("event", e.event, e.payload) << '\n';
    }
    std::cout.flush();
}

int run_script(desktop::HeadlessHost& host, std::istream& in, const std::string& window) {
    namespace lib = orvane_lib::lib;
    // Events sent before the script starts (during start-up) are shown too.
    std::size_t printed = 0;
    std::string line;
    while (std::getline(in, line)) {
        print_new_events(host, printed);
        auto step = lib::parse_script_line(line);
        if (!step) {
            const auto word = line.substr(0, line.find_first_of(" \t\r"));
            std::cout << lib::script_output_line("error", word, step.error()) << '\n' << std::flush;
            continue;
        }
        if (const auto* pause = std::get_if<lib::ScriptSleep>(&*step)) {
            // Polled, so that an event appears on its own line close to when it was sent.
            const auto until = std::chrono::steady_clock::now() + pause->duration;
            while (std::chrono::steady_clock::now() < until) {
                const auto left = until - std::chrono::steady_clock::now();
                std::this_thread::sleep_for(
                    std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
                print_new_events(host, printed);
            }
            continue;
        }
        const auto* call = std::get_if<lib::ScriptCommand>(&*step);
        if (!call) continue;
        auto payload = desktop::payload_from_body(call->json, true);
        if (!payload) {
            std::cout << lib::script_output_line("error", call->command,
                                                 fmt::format("{}: {}", desktop::kInvalidBodyText, payload.error()))
                      << '\n'
                      << std::flush;
            continue;
        }
        auto reply = host.invoke(call->command, std::move(*payload), window, kAnswerLimit);
        print_new_events(host, printed);
        if (!reply) std::cout << lib::script_output_line("error", call->command, "no answer") << '\n';
        else if (!reply->ok) std::cout << lib::script_output_line("error", call->command, reply->error_text()) << '\n';
        else std::cout << lib::script_output_line("answer", call->command, reply->json) << '\n';
        std::cout.flush();
    }
    print_new_events(host, printed);
    return 0;
}

int list_commands() {
    for (const auto& entry : orvane_lib::lib::command_table())
        std::cout << entry.name << '\t' << desktop::pool_name(entry.pool) << '\n';
    std::cout.flush();
    return std::cout ? 0 : 1;
}

int print_schema() {
    auto text = orvane_lib::lib::wire_types_typescript();
    if (!text) {
        std::cerr << text.error() << "\n";
        return 1;
    }
    std::cout << *text << std::flush;
    return std::cout ? 0 : 1;
}

// --list and --schema, which describe the program and touch no data folder; nullopt for a run.
std::optional<int> describe(const std::vector<std::string>& args) {
    if (args.size() != 1) return std::nullopt;
    if (args[0] == "--list") return list_commands();
    if (args[0] == "--schema") return print_schema();
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::string raw_body_file, script_file, window = "main", command, json_text = "{}";
    bool log_stderr = false, have_json = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto code = describe(args)) return *code;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "--raw-body" && i + 1 < args.size()) raw_body_file = args[++i];
        else if (a == "--window" && i + 1 < args.size()) window = args[++i];
        else if (a == "--script" && i + 1 < args.size()) script_file = args[++i];
        else if (a == "--log-stderr") log_stderr = true;
        else if (!a.starts_with("--") && command.empty()) command = a;
        else if (!a.starts_with("--") && !have_json) json_text = a, have_json = true;
        else return usage();
    }
    if (script_file.empty() == command.empty() || (!script_file.empty() && !raw_body_file.empty())) return usage();
    std::ifstream script;
    if (!script_file.empty()) {
        script.open(script_file, std::ios::binary);
        if (!script) {
            std::cerr << "cannot read " << script_file << "\n";
            return 2;
        }
    }
    // Loopback stand-ins of the import's peers, for tests; an unacceptable origin stops the run.
    if (auto overridden = orvane_lib::context::apply_test_endpoint_overrides(); !overridden) {
        std::cerr << overridden.error() << "\n";
        return 2;
    }

    desktop::log::Config log_config;
    log_config.console = log_stderr;
    if (auto dir = desktop::paths::app_log_dir(orvane_lib::context::kIdentifier)) log_config.directory = *dir;
    desktop::log::init(log_config);

    std::string body = json_text;
    if (!raw_body_file.empty()) {
        std::ifstream in(raw_body_file, std::ios::binary);
        if (!in) {
            std::cerr << "cannot read " << raw_body_file << "\n";
            return 2;
        }
        body.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A script reads its bodies line by line; the one-call body is read here.
    auto payload = desktop::payload_from_body(script_file.empty() ? body : "{}", raw_body_file.empty());
    if (!payload) {
        std::cerr << desktop::kInvalidBodyText << ": " << payload.error() << "\n";
        return 2;
    }

    // The runner is a test tool: it takes the update hosts, key and CA file of a stand-in server.
    orvane_lib::app_services::apply_update_endpoint_overrides_from_environment();
    orvane_lib::cloud_session::apply_key_file_override_from_environment();
    desktop::HeadlessHost host;
    if (auto started = host.start(orvane_lib::lib::make_builder()); !started) {
        std::cerr << started.error() << "\n";
        return host.exit_code().value_or(101);
    }
    // A start-up that showed its failure dialog ends when the dialog closes: without a window
    // system the dialog is printed and closed at once.
    if (auto dialogs = host.dialogs(); !dialogs.empty()) {
        for (const auto& dialog : dialogs) std::cerr << dialog.title << "\n" << dialog.text << "\n";
        host.close_dialogs();
        if (auto code = host.exit_code()) return *code;
    }
    if (!script_file.empty()) return run_script(host, script, window);
    auto reply = host.invoke(command, std::move(*payload), window, kAnswerLimit);
    if (!reply) {
        if (host.restart_requested()) {
            std::cerr << "restart requested\n";
            return 0;
        }
        std::cerr << "no answer\n";
        return 1;
    }
    if (!reply->ok) {
        std::cerr << reply->error_text() << "\n";
        return 1;
    }
    std::cout << reply->json << "\n";
    return 0;
}
