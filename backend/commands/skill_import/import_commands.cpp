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

CommandResult discard_import_staging(CommandCall& call) {
    TRY_ASSIGN(staging_id, call.arg<std::string>("stagingId"));
    TRY_ASSIGN(staging, call.state<ImportStagingState>("stagingState"));
    TRY(engine::discard_import_staging(*staging, staging_id));
    return answer_null();
}

CommandResult fetch_import_source(CommandCall& call) {
    TRY_ASSIGN(source, call.arg<records::ImportSourceRef>("source"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(staging, call.state<ImportStagingState>("stagingState"));
    // A blocking-pool command: the downloads, the unpacking and the folder walks never hold a
    // worker; the hashing runs on the compute pool.
    const auto manifest = adapters::manifest_builder(call.app().tasks().compute());
    const engine::FetchContext context{.library_root = library_root->path,
                                       .staging = *staging,
                                       .manifest = manifest,
                                       .endpoints = context::import_endpoints()};
    TRY_ASSIGN(staged, engine::fetch_import_source_into_staging(source, context));
    return answer_json(staged);
}

CommandResult resolve_import_sources(CommandCall& call) {
    TRY_ASSIGN(input, call.arg<records::ResolveImportInput>("input"));
    return answer_json(engine::parse_import_text(input.text, context::import_endpoints()));
}

}  // namespace orvane_lib::commands::skill_import
