// The cloud install and the managed cloud update: the download is checked before the database
// lock is taken, so a broken or oversized download never makes other commands wait; everything
// after it runs under the lock and is journalled.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/adapters/detection.hpp"
#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/deployments/deploy_to_targets.hpp"
#include "backend/library/spaces/cloud_install.hpp"
#include "backend/library/spaces/cloud_update.hpp"
#include "backend/records/cloud.hpp"
#include "backend/sync/download_check.hpp"

namespace orvane_lib::commands::library {

using Texts = std::vector<std::string>;

namespace {

// The install's deployment step: the deployment engine, with the user's confirmation as the
// permission to replace what occupies a target.
orvane_lib::library::InstallDeployer installed_skill_deployer(desktop::ThreadPool& pool) {
    return [&pool](db::Connection& c, const std::filesystem::path& library_root,
                   const orvane_lib::library::InstallDeployment& d, const std::vector<records::AgentInstance>& agents) {
        const orvane_lib::library::DeployRequest request{d.target_instance_ids, d.target_project_roots,
                                                         d.confirm_overwrite, d.device_key, d.owner_user_id};
        return orvane_lib::library::deploy_library_skill_for_install(c, d.library_skill_id, library_root, d.rel_path,
                                                                     request, agents, pool);
    };
}

}  // namespace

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
    TRY(sync::validate_downloaded_skill(manifest, files));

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
    request.device_key = device_key->value;

    TRY_ASSIGN(connection, db->connection.lock());
    const auto agents = adapters::detect_agents_sorted();
    db::NewLibraryOperation operation;
    operation.operation_type = db::LibraryOperationKind::CloudInstall;
    operation.source_path = request.cloud_skill_id;
    operation.source_hash = request.manifest.content_hash;
    auto journal_id = db::begin_library_operation(*connection, operation);
    if (!journal_id) return std::unexpected(journal_id.error().message);
    request.journal_id = *journal_id;

    auto& pool = call.app().tasks().compute();
    auto installed = orvane_lib::library::install_cloud_skill(*connection, library_root->path, std::move(request),
                                                              agents, installed_skill_deployer(pool), pool);
    TRY_ASSIGN(result,
               db::finish_library_operation(*connection, *journal_id, std::move(installed), db::kPhaseCompleted));
    if (auto owned = db::set_library_operation_skill(*connection, *journal_id, result.library_skill_id); !owned)
        return std::unexpected(fmt::format("安装已完成，但无法补写操作归属: {}", owned.error().message));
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
    TRY(sync::validate_downloaded_skill(manifest, files));

    request.owner_user_id = std::move(owner_user_id);
    request.library_skill_id = std::move(library_skill_id);
    request.manifest = std::move(manifest);
    request.files = std::move(files);
    request.cloud_version_id = std::move(cloud_version_id);
    request.force = force.value_or(false);

    TRY_ASSIGN(connection, db->connection.lock());
    db::NewLibraryOperation operation;
    operation.operation_type = db::LibraryOperationKind::CloudUpdate;
    operation.library_skill_id = request.library_skill_id;
    operation.source_path = request.cloud_version_id;
    operation.source_hash = request.manifest.content_hash;
    auto journal_id = db::begin_library_operation(*connection, operation);
    if (!journal_id) return std::unexpected(journal_id.error().message);
    request.journal_id = *journal_id;

    auto updated = orvane_lib::library::update_cloud_skill_in_library(*connection, library_root->path,
                                                                      std::move(request), call.app().tasks().compute());
    TRY(db::finish_library_operation(*connection, *journal_id, std::move(updated), db::kPhaseDatabaseCommitted));
    return answer_null();
}

}  // namespace orvane_lib::commands::library
