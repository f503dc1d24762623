// Skill import commands: reading pasted text into sources, fetching a source into staging, and
// releasing a staging folder.
#pragma once

#include <string>

#include "backend/commands/command_call.hpp"
#include "backend/records/import.hpp"

namespace orvane_lib::commands::skill_import {

// `staging_id` identifies one staged source in the state that fetch_import_source filled.
struct DiscardImportStagingRequest {
    std::string staging_id;
};

// Carries a single source; a caller with several resolved sources sends one request for each.
struct FetchImportSourceRequest {
    records::ImportSourceRef source;
};

// The text sits one level down, in `input.text`, so the caller sends an `input` object and not a
// bare string.
struct ResolveImportSourcesRequest {
    records::ResolveImportInput input;
};

Reply<void> discard_import_staging(CommandCall&, const DiscardImportStagingRequest&);
// Fails before any download when the library root or the staging state is not available.
Reply<records::StagedImportSource> fetch_import_source(CommandCall&, const FetchImportSourceRequest&);
// Works from the text and the import endpoints alone, so it leaves nothing to discard.
Reply<records::ResolveImportOutput> resolve_import_sources(CommandCall&, const ResolveImportSourcesRequest&);

}  // namespace orvane_lib::commands::skill_import

namespace orvane_lib::records::json {

template <>
struct RecordDef<commands::skill_import::DiscardImportStagingRequest> {
    using R = commands::skill_import::DiscardImportStagingRequest;
    static constexpr std::string_view name = "DiscardImportStagingRequest";
    // The caller's key is `stagingId`, the member `staging_id`; this pair is what ties them
    // together.
    static inline const auto fields = std::make_tuple(field("stagingId", &R::staging_id));
};

template <>
struct RecordDef<commands::skill_import::FetchImportSourceRequest> {
    using R = commands::skill_import::FetchImportSourceRequest;
    static constexpr std::string_view name = "FetchImportSourceRequest";
    static inline const auto fields = std::make_tuple(field("source", &R::source));
};

template <>
struct RecordDef<commands::skill_import::ResolveImportSourcesRequest> {
    using R = commands::skill_import::ResolveImportSourcesRequest;
    static constexpr std::string_view name = "ResolveImportSourcesRequest";
    // The nested record needs its own definition, which the import records header has to bring in.
    static inline const auto fields = std::make_tuple(field("input", &R::input));
};

}  // namespace orvane_lib::records::json
