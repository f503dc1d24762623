/*
 * Connects the import commands to the import engine: each handler takes the states it needs from
 * the call, hands them to the engine and returns its reply. Pasted text is first resolved into
 * sources, one source is then fetched into staging, and its staging id can later be discarded.
 * Fetch and discard share the `stagingState` entry, so an id is only meaningful within that state.
 */
#include "backend/commands/skill_import/import_commands.hpp"

#include "backend/adapters/scanner.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/commands/skill_import/import_staging_state.hpp"
#include "backend/context/import_endpoints.hpp"
#include "backend/records/import.hpp"
#include "backend/skill_import/fetch.hpp"
#include "backend/skill_import/import_text.hpp"

namespace orvane_lib::commands::skill_import {

namespace engine = orvane_lib::skill_import;

Reply<void> discard_import_staging(CommandCall& call, const DiscardImportStagingRequest& request) {
    TRY_ASSIGN(staging, call.state<ImportStagingState>("stagingState"));
    return engine::discard_import_staging(*staging, request.staging_id);
}

Reply<records::StagedImportSource> fetch_import_source(CommandCall& call, const FetchImportSourceRequest& request) {
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(staging, call.state<ImportStagingState>("stagingState"));
    // A blocking-pool command: the downloads, the unpacking and the folder walks never hold a
    // worker; the hashing runs on the compute pool.
    const auto manifest = adapters::manifest_builder(call.app().tasks().compute());
    // The context is built from locals and states of this call, so it must not be kept after the
    // fetch returns.
    const engine::FetchContext context{.library_root = library_root->path,
                                       .staging = *staging,
                                       .manifest = manifest,
                                       .endpoints = context::import_endpoints()};
    return engine::fetch_import_source_into_staging(request.source, context);
}

// Needs no state and stages nothing, so it can be repeated while the user edits the text.
Reply<records::ResolveImportOutput> resolve_import_sources(CommandCall&, const ResolveImportSourcesRequest& request) {
    return engine::parse_import_text(request.input.text, context::import_endpoints());
}

}  // namespace orvane_lib::commands::skill_import
