// Cloud space commands: space copies, cloud installs and updates, claims, attributions, media
// records and uploads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/command_call.hpp"
#include "backend/records/cloud.hpp"
#include "backend/records/cloud_results.hpp"
#include "backend/records/enums.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/records/versions.hpp"

namespace orvane_lib::commands::library {

// The handler only builds the folder's manifest and returns it; it takes no database connection,
// unlike the upload preparation.
struct InspectSkillManifestRequest {
    std::string path;
};

// Answers one detail per path, in the order of the list. All manifests are built before the
// database lock is taken, and the first failed one in list order ends the command with its error.
struct PrepareSkillUploadRequest {
    // A path listed twice is built twice and yields two details.
    std::vector<std::string> paths;
};

// The root must first probe as Usable and is then canonicalized; relative_path is looked up
// against that resolved folder, not against the text sent.
struct ReadSkillFileRequest {
    // An unusable root is reported as its state word, a colon and this path as it was sent.
    std::string root_path;
    std::string relative_path;
};

// Its members follow the order in which the handler fills the claim, but they are copied one by
// one, so a new member here reaches the claim only if the handler passes it on.
struct CompleteLibrarySkillClaimRequest {
    std::string owner_user_id;
    std::string library_skill_id;
    std::string cloud_skill_id;
    std::string cloud_version_id;
    std::string manifest_content_hash;
    std::string workspace_id;
    // Has no initializer. CommandCall::request starts from a value-initialized record and rejects
    // a missing key, but a request built by hand in C++ must set it.
    records::CloudWorkspaceType workspace_type;
    std::optional<std::vector<std::string>> visible_workspace_ids;
};

// The owner is used twice: to collect the claim rows from the database, and again when the index
// files are written.
struct RefreshLibraryIdentityIndexRequest {
    std::string owner_user_id;
};

// The decisions go to the library in a single call, so the command gives one combined result
// rather than one answer per decision.
struct ConfirmLibraryCloudClaimsRequest {
    std::string owner_user_id;
    std::vector<records::CloudClaimConfirmation> decisions;
};

struct ReconcileLibraryCloudClaimsRequest {
    std::string owner_user_id;
    // Used twice by the handler: for the claimed set read from the database, and as a copy for the
    // folder scan.
    std::vector<records::CloudReclaimWorkspace> workspaces;
};

// Only `listing` may be left out of the JSON. Both target lists must be sent, as [] when there are
// no targets.
struct InstallCloudSkillToLibraryRequest {
    std::string owner_user_id;
    std::string directory_name;
    records::SkillManifest manifest;
    std::vector<records::DownloadedSkillFile> files;
    std::string cloud_skill_id;
    std::string cloud_version_id;
    std::string workspace_id;
    records::CloudWorkspaceType workspace_type;
    std::vector<std::string> target_instance_ids;
    std::vector<std::string> target_project_roots;
    // Deliberately sent by the caller each time: a missing key is an error, not false, in contrast
    // to `force` in the update request.
    bool confirm_overwrite;
    std::optional<records::CloudSkillListing> listing;
};

struct UpdateManagedCloudSkillRequest {
    std::string owner_user_id;
    std::string library_skill_id;
    records::SkillManifest manifest;
    std::vector<records::DownloadedSkillFile> files;
    std::string cloud_version_id;
    // This initializer covers requests built in C++. JSON reads take the default given in the
    // RecordDef, so the two values must be changed together.
    bool force = false;
};

struct ObserveLibraryCloudVersionsRequest {
    std::vector<records::LibraryCloudObservation> observations;
};

// The two optional values are independent, and either can come without the other. A missing key
// and null both read as nullopt, so the handler cannot tell them apart.
struct ApplyCloudSkillCoverToLibraryRequest {
    std::string owner_user_id;
    std::string cloud_skill_id;
    std::optional<std::string> cover_blob_ref;
    std::optional<std::string> display_style;
};

struct ApplyCloudSkillIconToLibraryRequest {
    std::string owner_user_id;
    std::string cloud_skill_id;
    // Optional here, while the icon of SetLibrarySkillIconRecordRequest must be sent.
    std::optional<std::string> icon;
};

struct MarkLibrarySkillListingSyncedRequest {
    std::string library_skill_id;
    std::string owner_user_id;
};

struct SetLibrarySkillDisplayStyleRecordRequest {
    std::string library_skill_id;
    std::string display_style;
};

// The reference may be absent, unlike the values of the display style and icon requests next to
// it, which are plain strings.
struct SetLibrarySkillCoverRecordRequest {
    std::string library_skill_id;
    std::optional<std::string> cover_blob_ref;
};

struct SetLibrarySkillIconRecordRequest {
    std::string library_skill_id;
    std::string icon;
};

struct DetachSpaceSkillLocallyRequest {
    std::string owner_user_id;
    std::string library_skill_id;
};

// Same members as the detach request, yet a type of its own: RecordDef is specialized by type, and
// each handler's signature accepts only its own request.
struct ClearLibrarySkillAttributionRequest {
    std::string owner_user_id;
    std::string library_skill_id;
};

struct ForkLibrarySkillToSpaceRequest {
    std::string library_skill_id;
    std::string workspace_id;
};

// Has the same two members as the fork request; the separate type keeps one from being passed to
// the other's handler.
struct RelocateLibrarySkillToSpaceRequest {
    std::string library_skill_id;
    std::string workspace_id;
};

struct MigrateLibraryEntitiesToSpacesRequest {
    std::string owner_user_id;
};

// The owner is optional here, whereas the other requests in this header that carry an owner
// require it.
struct ResolveSpaceUploadTargetRequest {
    std::string library_skill_id;
    std::string workspace_id;
    std::optional<std::string> owner_user_id;
    std::optional<std::vector<std::string>> visible_workspace_ids;
    // This flag and the next are false unless the caller sends true, and each default is repeated
    // in the RecordDef.
    bool overwrite_existing = false;
    bool commit_landing = false;
};

// Both answer whether a library skill was changed.
Reply<bool> apply_cloud_skill_cover_to_library(CommandCall&, const ApplyCloudSkillCoverToLibraryRequest&);
Reply<bool> apply_cloud_skill_icon_to_library(CommandCall&, const ApplyCloudSkillIconToLibraryRequest&);
Reply<void> clear_library_skill_attribution(CommandCall&, const ClearLibrarySkillAttributionRequest&);
Reply<void> complete_library_skill_claim(CommandCall&, const CompleteLibrarySkillClaimRequest&);
Reply<records::CloudClaimResult> confirm_library_cloud_claims(CommandCall&, const ConfirmLibraryCloudClaimsRequest&);
Reply<void> detach_space_skill_locally(CommandCall&, const DetachSpaceSkillLocallyRequest&);
Reply<records::SpaceForkResult> fork_library_skill_to_space(CommandCall&, const ForkLibrarySkillToSpaceRequest&);
Reply<records::SkillManifest> inspect_skill_manifest(CommandCall&, const InspectSkillManifestRequest&);
// Taken by value, so the handler owns the manifest and the file contents and can move them on
// instead of copying them.
Reply<records::CloudInstallResult> install_cloud_skill_to_library(CommandCall&, InstallCloudSkillToLibraryRequest);
Reply<void> mark_library_skill_listing_synced(CommandCall&, const MarkLibrarySkillListingSyncedRequest&);
// Answers a one-line report ("moved=… relinked=… kept_flat=… degraded=…").
Reply<std::string> migrate_library_entities_to_spaces(CommandCall&, const MigrateLibraryEntitiesToSpacesRequest&);
Reply<void> observe_library_cloud_versions(CommandCall&, const ObserveLibraryCloudVersionsRequest&);
// Version rows are recorded through this command, so it needs the managed database state and fails
// without it.
Reply<std::vector<records::LocalSkillVersionDetail>> prepare_skill_upload(CommandCall&,
                                                                          const PrepareSkillUploadRequest&);
// Answers the file's bytes.
Reply<std::vector<std::uint8_t>> read_skill_file(CommandCall&, const ReadSkillFileRequest&);
// Waits for the folder scan before answering, so the call lasts at least as long as the scan does.
Reply<records::CloudClaimResult> reconcile_library_cloud_claims(CommandCall&,
                                                                const ReconcileLibraryCloudClaimsRequest&);
Reply<void> refresh_library_identity_index(CommandCall&, const RefreshLibraryIdentityIndexRequest&);
Reply<records::SpaceRelocateResult> relocate_library_skill_to_space(CommandCall&,
                                                                    const RelocateLibrarySkillToSpaceRequest&);
Reply<records::SpaceUploadResolution> resolve_space_upload_target(CommandCall&, const ResolveSpaceUploadTargetRequest&);
Reply<void> set_library_skill_cover_record(CommandCall&, const SetLibrarySkillCoverRecordRequest&);
Reply<void> set_library_skill_display_style_record(CommandCall&, const SetLibrarySkillDisplayStyleRecordRequest&);
Reply<void> set_library_skill_icon_record(CommandCall&, const SetLibrarySkillIconRecordRequest&);
// Also by value, for the same reason as the install: the downloaded files come with the request.
Reply<void> update_managed_cloud_skill(CommandCall&, UpdateManagedCloudSkillRequest);

}  // namespace orvane_lib::commands::library

namespace orvane_lib::records::json {

// CommandCall::request<R>() finds the fields through this specialization. The quoted key is what
// the caller sends; renaming the C++ member leaves the JSON form alone, while changing the key
// changes the command's arguments.
template <>
struct RecordDef<commands::library::InspectSkillManifestRequest> {
    using R = commands::library::InspectSkillManifestRequest;
    static constexpr std::string_view name = "InspectSkillManifestRequest";
    static inline const auto fields = std::make_tuple(field("path", &R::path));
};

template <>
struct RecordDef<commands::library::PrepareSkillUploadRequest> {
    using R = commands::library::PrepareSkillUploadRequest;
    static constexpr std::string_view name = "PrepareSkillUploadRequest";
    // The key must be present, though its list may be empty: {"paths":[]} is read as a request for
    // nothing, {} is an error.
    static inline const auto fields = std::make_tuple(field("paths", &R::paths));
};

template <>
struct RecordDef<commands::library::ReadSkillFileRequest> {
    using R = commands::library::ReadSkillFileRequest;
    static constexpr std::string_view name = "ReadSkillFileRequest";
    // With only {"rootPath":"/a"} sent, the first field is read, the second is not found, and the
    // error begins "invalid args `relativePath`".
    static inline const auto fields = std::make_tuple(field("rootPath", &R::root_path),
                                                      field("relativePath", &R::relative_path));
};

template <>
struct RecordDef<commands::library::CompleteLibrarySkillClaimRequest> {
    using R = commands::library::CompleteLibrarySkillClaimRequest;
    static constexpr std::string_view name = "CompleteLibrarySkillClaimRequest";
    // Reading stops at the first fault: if `cloudSkillId` is missing and `workspaceType` is
    // malformed, only `cloudSkillId` is named. `visibleWorkspaceIds` is the one key that may be
    // missing.
    static inline const auto fields = std::make_tuple(
        field("ownerUserId", &R::owner_user_id), field("librarySkillId", &R::library_skill_id),
        field("cloudSkillId", &R::cloud_skill_id), field("cloudVersionId", &R::cloud_version_id),
        field("manifestContentHash", &R::manifest_content_hash), field("workspaceId", &R::workspace_id),
        field("workspaceType", &R::workspace_type), field("visibleWorkspaceIds", &R::visible_workspace_ids));
};

template <>
struct RecordDef<commands::library::RefreshLibraryIdentityIndexRequest> {
    using R = commands::library::RefreshLibraryIdentityIndexRequest;
    static constexpr std::string_view name = "RefreshLibraryIdentityIndexRequest";
    static inline const auto fields = std::make_tuple(field("ownerUserId", &R::owner_user_id));
};

template <>
struct RecordDef<commands::library::ConfirmLibraryCloudClaimsRequest> {
    using R = commands::library::ConfirmLibraryCloudClaimsRequest;
    static constexpr std::string_view name = "ConfirmLibraryCloudClaimsRequest";
    static inline const auto fields = std::make_tuple(field("ownerUserId", &R::owner_user_id),
                                                      field("decisions", &R::decisions));
};

template <>
struct RecordDef<commands::library::ReconcileLibraryCloudClaimsRequest> {
    using R = commands::library::ReconcileLibraryCloudClaimsRequest;
    static constexpr std::string_view name = "ReconcileLibraryCloudClaimsRequest";
    // Both keys are required, so a reconciliation over no workspaces has to send [] explicitly.
    static inline const auto fields = std::make_tuple(field("ownerUserId", &R::owner_user_id),
                                                      field("workspaces", &R::workspaces));
};

template <>
struct RecordDef<commands::library::InstallCloudSkillToLibraryRequest> {
    using R = commands::library::InstallCloudSkillToLibraryRequest;
    static constexpr std::string_view name = "InstallCloudSkillToLibraryRequest";
    // `files` comes fourth, so the file contents have already been read when a fault in
    // `cloudSkillId` or a later key is found.
    static inline const auto fields = std::make_tuple(
        field("ownerUserId", &R::owner_user_id), field("directoryName", &R::directory_name),
        field("manifest", &R::manifest), field("files", &R::files), field("cloudSkillId", &R::cloud_skill_id),
        field("cloudVersionId", &R::cloud_version_id), field("workspaceId", &R::workspace_id),
        field("workspaceType", &R::workspace_type), field("targetInstanceIds", &R::target_instance_ids),
        field("targetProjectRoots", &R::target_project_roots), field("confirmOverwrite", &R::confirm_overwrite),
        field("listing", &R::listing));
};

template <>
struct RecordDef<commands::library::UpdateManagedCloudSkillRequest> {
    using R = commands::library::UpdateManagedCloudSkillRequest;
    static constexpr std::string_view name = "UpdateManagedCloudSkillRequest";
    // `force` is read as an optional first: missing or null becomes false, while a value that
    // cannot be read is still an error.
    static inline const auto fields = std::make_tuple(
        field("ownerUserId", &R::owner_user_id), field("librarySkillId", &R::library_skill_id),
        field("manifest", &R::manifest), field("files", &R::files), field("cloudVersionId", &R::cloud_version_id),
        defaulted("force", &R::force, false));
};

template <>
struct RecordDef<commands::library::ObserveLibraryCloudVersionsRequest> {
    using R = commands::library::ObserveLibraryCloudVersionsRequest;
    static constexpr std::string_view name = "ObserveLibraryCloudVersionsRequest";
    static inline const auto fields = std::make_tuple(field("observations", &R::observations));
};

template <>
struct RecordDef<commands::library::ApplyCloudSkillCoverToLibraryRequest> {
    using R = commands::library::ApplyCloudSkillCoverToLibraryRequest;
    static constexpr std::string_view name = "ApplyCloudSkillCoverToLibraryRequest";
    // {"ownerUserId":"u","cloudSkillId":"c"} is a complete request: both remaining members become
    // nullopt.
    static inline const auto fields = std::make_tuple(
        field("ownerUserId", &R::owner_user_id), field("cloudSkillId", &R::cloud_skill_id),
        field("coverBlobRef", &R::cover_blob_ref), field("displayStyle", &R::display_style));
};

template <>
struct RecordDef<commands::library::ApplyCloudSkillIconToLibraryRequest> {
    using R = commands::library::ApplyCloudSkillIconToLibraryRequest;
    static constexpr std::string_view name = "ApplyCloudSkillIconToLibraryRequest";
    static inline const auto fields = std::make_tuple(
        field("ownerUserId", &R::owner_user_id), field("cloudSkillId", &R::cloud_skill_id), field("icon", &R::icon));
};

template <>
struct RecordDef<commands::library::MarkLibrarySkillListingSyncedRequest> {
    using R = commands::library::MarkLibrarySkillListingSyncedRequest;
    static constexpr std::string_view name = "MarkLibrarySkillListingSyncedRequest";
    // The skill is read before the owner, the reverse of the detach request; the order only
    // decides which key is named when both are faulty.
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("ownerUserId", &R::owner_user_id));
};

template <>
struct RecordDef<commands::library::SetLibrarySkillDisplayStyleRecordRequest> {
    using R = commands::library::SetLibrarySkillDisplayStyleRecordRequest;
    static constexpr std::string_view name = "SetLibrarySkillDisplayStyleRecordRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("displayStyle", &R::display_style));
};

template <>
struct RecordDef<commands::library::SetLibrarySkillCoverRecordRequest> {
    using R = commands::library::SetLibrarySkillCoverRecordRequest;
    static constexpr std::string_view name = "SetLibrarySkillCoverRecordRequest";
    // {"librarySkillId":"s"} and the same object with "coverBlobRef":null give equal requests.
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("coverBlobRef", &R::cover_blob_ref));
};

template <>
struct RecordDef<commands::library::SetLibrarySkillIconRecordRequest> {
    using R = commands::library::SetLibrarySkillIconRecordRequest;
    static constexpr std::string_view name = "SetLibrarySkillIconRecordRequest";
    // `icon` is a plain string field, so leaving it out is an error; an empty string still counts
    // as a value.
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("icon", &R::icon));
};

template <>
struct RecordDef<commands::library::DetachSpaceSkillLocallyRequest> {
    using R = commands::library::DetachSpaceSkillLocallyRequest;
    static constexpr std::string_view name = "DetachSpaceSkillLocallyRequest";
    static inline const auto fields = std::make_tuple(field("ownerUserId", &R::owner_user_id),
                                                      field("librarySkillId", &R::library_skill_id));
};

template <>
struct RecordDef<commands::library::ClearLibrarySkillAttributionRequest> {
    using R = commands::library::ClearLibrarySkillAttributionRequest;
    static constexpr std::string_view name = "ClearLibrarySkillAttributionRequest";
    static inline const auto fields = std::make_tuple(field("ownerUserId", &R::owner_user_id),
                                                      field("librarySkillId", &R::library_skill_id));
};

template <>
struct RecordDef<commands::library::ForkLibrarySkillToSpaceRequest> {
    using R = commands::library::ForkLibrarySkillToSpaceRequest;
    static constexpr std::string_view name = "ForkLibrarySkillToSpaceRequest";
    // A request lacking both keys is answered with the error for `librarySkillId` alone.
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("workspaceId", &R::workspace_id));
};

template <>
struct RecordDef<commands::library::RelocateLibrarySkillToSpaceRequest> {
    using R = commands::library::RelocateLibrarySkillToSpaceRequest;
    static constexpr std::string_view name = "RelocateLibrarySkillToSpaceRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("workspaceId", &R::workspace_id));
};

template <>
struct RecordDef<commands::library::MigrateLibraryEntitiesToSpacesRequest> {
    using R = commands::library::MigrateLibraryEntitiesToSpacesRequest;
    static constexpr std::string_view name = "MigrateLibraryEntitiesToSpacesRequest";
    static inline const auto fields = std::make_tuple(field("ownerUserId", &R::owner_user_id));
};

template <>
struct RecordDef<commands::library::ResolveSpaceUploadTargetRequest> {
    using R = commands::library::ResolveSpaceUploadTargetRequest;
    static constexpr std::string_view name = "ResolveSpaceUploadTargetRequest";
    // Only the first two keys must be sent. From {"librarySkillId":"s","workspaceId":"w"}, the
    // owner and the visibility list become nullopt and both flags false. The defaults must match
    // the initializers in the struct.
    static inline const auto fields = std::make_tuple(
        field("librarySkillId", &R::library_skill_id), field("workspaceId", &R::workspace_id),
        field("ownerUserId", &R::owner_user_id), field("visibleWorkspaceIds", &R::visible_workspace_ids),
        defaulted("overwriteExisting", &R::overwrite_existing, false),
        defaulted("commitLanding", &R::commit_landing, false));
};

}  // namespace orvane_lib::records::json
