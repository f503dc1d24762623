// The cloud install and the managed cloud update: the arguments become the engine's request.
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/deployments/deploy_to_targets.hpp"
#include "backend/library/spaces/cloud_install.hpp"
#include "backend/library/spaces/cloud_update.hpp"
#include "backend/records/cloud.hpp"

namespace orvane_lib::commands::library {

using Texts = std::vector<std::string>;

CommandResult install_cloud_skill_to_library(CommandCall& call) {
    orvane_lib::library::CloudInstallRequest request;
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(directory_name, call.arg<std::string>("directoryName"));
    TRY_ASSIGN(manifest, call.arg<records::SkillManifest>("manifest"));
    TRY_ASSIGN(files, call.arg<std::vector<records::DownloadedSkillFile>>("files"));
    TRY_ASSIGN(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    TRY_ASSIGN(cloud_version_id, call.arg<std::string>("cloudVersionId"));
    TRY_ASSIGN(workspace_id, call.arg<std::string>("workspaceId"));
    TRY_ASSIGN(workspace_type, call.arg<records::CloudWorkspaceType>("workspaceType"));
    TRY_ASSIGN(target_instance_ids, call.arg<Texts>("targetInstanceIds"));
    TRY_ASSIGN(target_project_roots, call.arg<Texts>("targetProjectRoots"));
    TRY_ASSIGN(confirm_overwrite, call.arg<bool>("confirmOverwrite"));
    TRY_ASSIGN(listing, call.arg<std::optional<records::CloudSkillListing>>("listing"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));

    request.owner_user_id = std::move(owner_user_id);
    request.directory_name = std::move(directory_name);
    request.manifest = std::move(manifest);
    request.files = std::move(files);
    request.cloud_skill_id = std::move(cloud_skill_id);
    request.cloud_version_id = std::move(cloud_version_id);
    request.workspace_id = std::move(workspace_id);
    request.workspace_type = workspace_type;
    request.target_instance_ids = std::move(target_instance_ids);
    request.target_project_roots = std::move(target_project_roots);
    request.confirm_overwrite = confirm_overwrite;
    request.listing = std::move(listing);
    request.device_key = device_key->value();
    TRY_ASSIGN(result, orvane_lib::library::install_cloud_download(*db, library_root->path, std::move(request),
                                                                   call.app().tasks().compute()));
    return answer_json(result);
}

CommandResult update_managed_cloud_skill(CommandCall& call) {
    orvane_lib::library::CloudUpdateRequest request;
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(manifest, call.arg<records::SkillManifest>("manifest"));
    TRY_ASSIGN(files, call.arg<std::vector<records::DownloadedSkillFile>>("files"));
    TRY_ASSIGN(cloud_version_id, call.arg<std::string>("cloudVersionId"));
    TRY_ASSIGN(force, call.arg<std::optional<bool>>("force"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));

    request.owner_user_id = std::move(owner_user_id);
    request.library_skill_id = std::move(library_skill_id);
    request.manifest = std::move(manifest);
    request.files = std::move(files);
    request.cloud_version_id = std::move(cloud_version_id);
    request.force = force.value_or(false);
    TRY(orvane_lib::library::update_cloud_download(*db, library_root->path, std::move(request),
                                                   call.app().tasks().compute()));
    return answer_null();
}

}  // namespace orvane_lib::commands::library
