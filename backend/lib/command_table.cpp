/*
 * Maps a command name to the code that runs it. A typed handler is given to a template that
 * derives two plain functions from its signature, one that parses the request, calls the handler
 * and encodes the answer, and one that names the matching wire types. Both go into a constant
 * table with the name and the pool. Lookups go through an index of pointers into that table, built
 * on the first search, so a name is compared only with names of its own length. Names must stay
 * within the two length bounds of the header to be found.
 */
#include "backend/lib/command_table.hpp"

#include <array>
#include <type_traits>

#include "backend/commands/app_services/app_services_commands.hpp"
#include "backend/commands/capture/capture_commands.hpp"
#include "backend/commands/cloud_session/cloud_session_commands.hpp"
#include "backend/commands/e2e/e2e_commands.hpp"
#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/library/deployment_commands.hpp"
#include "backend/commands/library/library_commands.hpp"
#include "backend/commands/scan/scan_commands.hpp"
#include "backend/commands/shell/shell_commands.hpp"
#include "backend/commands/skill_import/import_commands.hpp"
#include "backend/lib/wire_scalars.hpp"
#include "backend/records/json/wire_schema.hpp"

namespace orvane_lib::lib {
namespace {

using enum desktop::Pool;

// The handlers of every feature under one short name (a name two features shared would not compile).
namespace c {
using namespace commands::app_services;
using namespace commands::capture;
using namespace commands::cloud_session;
using namespace commands::e2e;
using namespace commands::library;
using namespace commands::scan;
using namespace commands::shell;
using namespace commands::skill_import;
}  // namespace c

using commands::NoAnswer;
using commands::RawBody;
using commands::Reply;

// A handler takes its command's request record (none for a command without arguments) and
// answers a value: the table reads the one and writes the other, so both are known here by type.
template <class F>
struct HandlerTraits;
// The primary template is only declared, so a handler whose signature fits none of the
// specializations stops the build at its table entry. This one marks a command without arguments
// with a void Request, which the templates below test for.
template <class A>
struct HandlerTraits<Reply<A> (*)(CommandCall&)> {
    using Request = void;
    using Answer = A;
};
// More specialized than the by-value form below, so a const reference parameter is matched here
// and Request becomes the bare record type. Matched below, Request would be the reference type
// itself, which cannot be parsed into.
template <class A, class R>
struct HandlerTraits<Reply<A> (*)(CommandCall&, const R&)> {
    using Request = R;
    using Answer = A;
};
// A handler that keeps parts of its request (a download's files) takes it by value.
template <class A, class R>
struct HandlerTraits<Reply<A> (*)(CommandCall&, R)> {
    using Request = R;
    using Answer = A;
};

// The function stored in the table for a handler. Every instance has the same plain signature, so
// handlers with different records fit in one array; the types are settled while compiling and the
// call goes through one function pointer.
template <auto Handler>
CommandResult run(CommandCall& call) {
    using Traits = HandlerTraits<decltype(Handler)>;
    using Request = typename Traits::Request;
    using Answer = typename Traits::Answer;
    // Called on the spot. The lambda has a declared return type so that the three branches and the
    // early exit of TRY_ASSIGN all end in one Reply, and a request that fails to parse takes the
    // same error path as a handler that fails.
    Reply<Answer> reply = [&]() -> Reply<Answer> {
        // The branches must be if constexpr: a discarded one is not instantiated, so
        // request<void>() is never formed and no handler is called with the wrong number of
        // arguments.
        if constexpr (std::is_void_v<Request>) {
            return Handler(call);
        } else if constexpr (std::is_same_v<Request, RawBody>) {
            // The RawBody is made empty here and nothing is parsed from the call. It marks the
            // handler's kind in its signature; the handler has the call itself to work from.
            return Handler(call, RawBody{});
        } else {
            // Parsed before the handler is entered, so a handler with a record never starts on
            // arguments that could not be read.
            TRY_ASSIGN(request, call.request<Request>());
            // The move serves both signatures: a const reference binds to the local record for the
            // length of the call, and a by-value parameter takes over its contents without a copy.
            return Handler(call, std::move(request));
        }
    }();
    // Has to come before the answer is read, since dereferencing a reply that holds an error is
    // undefined.
    if (!reply) return std::unexpected(std::move(reply.error()));
    // Both kinds without a value answer null at run time. They differ only in the wire types
    // below, where one is "void" and the other "never". The else belongs to the constexpr test, so
    // *reply is not compiled for a void answer.
    if constexpr (std::is_void_v<Answer> || std::is_same_v<Answer, NoAnswer>) return commands::answer_null();
    else return commands::answer_json(*reply);
}

// Describes the same handler to the schema, from the same traits as run, so the types written for
// the front end follow the handler's signature and change with it. It calls no handler.
template <auto Handler>
CommandWireTypes wire(records::json::WireSchema& schema) {
    using Traits = HandlerTraits<decltype(Handler)>;
    using Request = typename Traits::Request;
    using Answer = typename Traits::Answer;
    using records::json::WireSide;
    CommandWireTypes types;
    // The first two cases have fixed spellings and leave the schema untouched; only real records
    // are passed to it. The side is given because one record may be asked for as an argument or as
    // an answer.
    if constexpr (std::is_void_v<Request>) types.arguments = "undefined";
    else if constexpr (std::is_same_v<Request, RawBody>) types.arguments = "Uint8Array | ArrayBuffer";
    else types.arguments = schema.expression<Request>(WireSide::Argument);
    if constexpr (std::is_void_v<Answer>) types.answer = "void";
    else if constexpr (std::is_same_v<Answer, NoAnswer>) types.answer = "never";
    else types.answer = schema.expression<Answer>(WireSide::Answer);
    return types;
}

// Ties a name to both generated functions. Naming the handler once as a template argument keeps
// run and wire from being built for two different handlers; the name is a separate string, and
// nothing here checks it against the handler.
template <auto Handler>
constexpr CommandEntry command(std::string_view name, desktop::Pool pool) {
    return {name, pool, &run<Handler>, &wire<Handler>};
}

// The order of entries does not affect which command is found, as long as names are unique. A new
// name shorter or longer than the bounds in the header needs the bound moved as well, or
// find_command turns it away before looking. The entries have static storage, so pointers and
// views to them stay valid for the whole run.
constexpr CommandEntry kCommands[] = {
    // Application shell
    command<c::detect_skill_editors>("detect_skill_editors", Main),
    command<c::e2e_device_key>("e2e_device_key", Main),
    command<c::e2e_paths>("e2e_paths", Main),
    command<c::get_runtime_bundle_info>("get_runtime_bundle_info", Main),
    command<c::launch_skill_editor>("launch_skill_editor", Main),
    command<c::link_input_open>("link_input_open", Main),
    command<c::main_window_ready>("main_window_ready", Main),
    command<c::open_local_path>("open_local_path", Main),
    command<c::read_staged_skill_icon>("read_staged_skill_icon", Main),
    command<c::save_exported_file>("save_exported_file", Main),
    command<c::save_staged_skill_cover>("save_staged_skill_cover", Main),
    command<c::save_staged_skill_icon>("save_staged_skill_icon", Main),
    // Library
    command<c::copy_skill_to_agents>("copy_skill_to_agents", Worker),
    command<c::ingest_skill_into_library>("ingest_skill_into_library", Worker),
    command<c::list_library_skills>("list_library_skills", Worker),
    command<c::set_library_skill_display_metadata>("set_library_skill_display_metadata", Worker),
    // Deployments
    command<c::add_library_skill_deployment>("add_library_skill_deployment", Worker),
    command<c::pull_project_deployment>("pull_project_deployment", Worker),
    command<c::push_project_deployment>("push_project_deployment", Worker),
    command<c::reconcile_deployment_intents>("reconcile_deployment_intents", Worker),
    command<c::rehome_library_skill_deployments>("rehome_library_skill_deployments", Worker),
    command<c::remove_deployment>("remove_deployment", Worker),
    command<c::remove_from_library>("remove_from_library", Worker),
    command<c::repair_library_skill_deployment>("repair_library_skill_deployment", Worker),
    command<c::resolve_library_link_replaced>("resolve_library_link_replaced", Worker),
    command<c::resolve_project_divergence>("resolve_project_divergence", Worker),
    command<c::switch_deployment_mode>("switch_deployment_mode", Worker),
    // Agent detection and scanning
    command<c::canonicalize_scan_source_path>("canonicalize_scan_source_path", Worker),
    command<c::configure_scan_watcher>("configure_scan_watcher", Worker),
    command<c::get_skill_scan_state>("get_skill_scan_state", Worker),
    command<c::save_skill_scan_state>("save_skill_scan_state", Worker),
    command<c::scan_agents>("scan_agents", Blocking),
    command<c::uninstall_skills>("uninstall_skills", Worker),
    // Cloud spaces
    command<c::apply_cloud_skill_cover_to_library>("apply_cloud_skill_cover_to_library", Worker),
    command<c::apply_cloud_skill_icon_to_library>("apply_cloud_skill_icon_to_library", Worker),
    command<c::clear_library_skill_attribution>("clear_library_skill_attribution", Worker),
    command<c::complete_library_skill_claim>("complete_library_skill_claim", Worker),
    command<c::confirm_library_cloud_claims>("confirm_library_cloud_claims", Worker),
    command<c::delete_refresh_token>("delete_refresh_token", Blocking),
    command<c::detach_space_skill_locally>("detach_space_skill_locally", Worker),
    command<c::fork_library_skill_to_space>("fork_library_skill_to_space", Worker),
    command<c::inspect_skill_manifest>("inspect_skill_manifest", Blocking),
    command<c::install_cloud_skill_to_library>("install_cloud_skill_to_library", Worker),
    command<c::load_refresh_token>("load_refresh_token", Blocking),
    command<c::mark_library_skill_listing_synced>("mark_library_skill_listing_synced", Worker),
    command<c::migrate_library_entities_to_spaces>("migrate_library_entities_to_spaces", Worker),
    command<c::observe_library_cloud_versions>("observe_library_cloud_versions", Worker),
    command<c::prepare_skill_upload>("prepare_skill_upload", Blocking),
    command<c::read_cloud_media_cache>("read_cloud_media_cache", Blocking),
    command<c::read_skill_file>("read_skill_file", Worker),
    command<c::reconcile_library_cloud_claims>("reconcile_library_cloud_claims", Worker),
    command<c::refresh_library_identity_index>("refresh_library_identity_index", Worker),
    command<c::relocate_library_skill_to_space>("relocate_library_skill_to_space", Worker),
    command<c::resolve_space_upload_target>("resolve_space_upload_target", Worker),
    command<c::set_library_skill_cover_record>("set_library_skill_cover_record", Worker),
    command<c::set_library_skill_display_style_record>("set_library_skill_display_style_record", Worker),
    command<c::set_library_skill_icon_record>("set_library_skill_icon_record", Worker),
    command<c::store_refresh_token>("store_refresh_token", Blocking),
    command<c::update_managed_cloud_skill>("update_managed_cloud_skill", Worker),
    command<c::write_cloud_media_cache>("write_cloud_media_cache", Blocking),
    // Skill import and capture
    command<c::capture_shortcut_status>("capture_shortcut_status", Main),
    command<c::discard_import_staging>("discard_import_staging", Worker),
    command<c::fetch_import_source>("fetch_import_source", Blocking),
    command<c::link_shortcut_status>("link_shortcut_status", Main),
    command<c::ocr_extract_text>("ocr_extract_text", Worker),
    command<c::quick_import_close>("quick_import_close", Main),
    command<c::quick_import_delivery_ack>("quick_import_delivery_ack", Main),
    command<c::quick_import_ready>("quick_import_ready", Main),
    command<c::quick_import_relayout>("quick_import_relayout", Main),
    command<c::quick_link_expand>("quick_link_expand", Main),
    command<c::resolve_import_sources>("resolve_import_sources", Worker),
    command<c::set_capture_shortcut>("set_capture_shortcut", Main),
    command<c::set_link_shortcut>("set_link_shortcut", Main),
    command<c::take_feature_usage_trigger>("take_feature_usage_trigger", Main),
    // Application services
    command<c::check_signed_app_update>("check_signed_app_update", Worker),
    command<c::clear_app_update_cache>("clear_app_update_cache", Main),
    command<c::download_signed_app_update>("download_signed_app_update", Worker),
    command<c::e2e_macos_window_appearance>("e2e_macos_window_appearance", Worker),
    command<c::export_diagnostics>("export_diagnostics", Main),
    command<c::fetch_app_release>("fetch_app_release", Worker),
    command<c::install_signed_app_update>("install_signed_app_update", Worker),
    command<c::notify_critical_failure>("notify_critical_failure", Worker),
    command<c::open_diagnostics_console>("open_diagnostics_console", Main),
    command<c::record_client_event>("record_client_event", Main),
    command<c::record_http_event>("record_http_event", Main),
    command<c::restart_app>("restart_app", Worker),
};

// Commands grouped by name length, built once: [first, last) ranges into a length-sorted copy.
struct LengthIndex {
    // One slot for each table entry. The slots hold pointers, so a lookup returns the table's own
    // entry and not a copy.
    std::array<const CommandEntry*, std::size(kCommands)> sorted{};
    // Indexed directly by name length, hence one more than the longest: length 38 needs slots 0 to
    // 38.
    std::array<std::pair<std::size_t, std::size_t>, kLongestCommandName + 1> ranges{};

    LengthIndex() {
        std::size_t n = 0;
        // One pass over the table for each length, with n running on, so groups lie end to end and
        // keep table order inside. Lengths 0 to 8 give the empty range [0, 0), length 9 gives [0,
        // 1) for e2e_paths, length 10 the empty [1, 1), and length 11 gives [1, 3) for scan_agents
        // and restart_app.
        for (std::size_t len = 0; len <= kLongestCommandName; ++len) {
            ranges[len].first = n;
            for (const auto& entry : kCommands)
                if (entry.name.size() == len) sorted[n++] = &entry;
            ranges[len].second = n;
        }
    }
};

// Built on the first call and kept. Initialization of a local static is guarded by the language,
// so first lookups from several threads still build it once, and it is only read afterwards.
const LengthIndex& length_index() {
    static const LengthIndex index;
    return index;
}

}  // namespace

// A view of the constant table in its written order, with nothing copied.
std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
    // Also keeps the subscript below inside ranges, whose last index is kLongestCommandName.
    if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
    const auto& index = length_index();
    auto [first, last] = index.ranges[name.size()];
    // A length that no command has gives an empty range and falls through to nullptr.
    // "scan_agents" has 11 characters, so it is compared with at most two names.
    for (auto i = first; i < last; ++i)
        if (index.sorted[i]->name == name) return index.sorted[i];
    return nullptr;
}

}  // namespace orvane_lib::lib
