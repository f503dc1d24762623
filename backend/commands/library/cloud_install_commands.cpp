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

// Gathers the shared state first, so a missing piece ends the command before any engine call. The
// request is taken by value, which lets its strings, vectors and manifest be moved on instead of
// copied; once moved, those members must not be read again here.
Reply<records::CloudInstallResult> install_cloud_skill_to_library(CommandCall& call,
                                                                  InstallCloudSkillToLibraryRequest request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));

    // The full qualification matters: inside this namespace a bare library names
    // commands::library, not the engine's namespace.
    orvane_lib::library::CloudInstallRequest install;
    install.owner_user_id = std::move(request.owner_user_id);
    install.directory_name = std::move(request.directory_name);
    install.manifest = std::move(request.manifest);
    install.files = std::move(request.files);
    install.cloud_skill_id = std::move(request.cloud_skill_id);
    install.cloud_version_id = std::move(request.cloud_version_id);
    install.workspace_id = std::move(request.workspace_id);
    install.workspace_type = request.workspace_type;
    install.target_instance_ids = std::move(request.target_instance_ids);
    install.target_project_roots = std::move(request.target_project_roots);
    install.confirm_overwrite = request.confirm_overwrite;
    install.listing = std::move(request.listing);
    // The device key comes from application state, not from the request, so the caller cannot
    // choose it.
    install.device_key = device_key->value;
    // Passes the whole DatabaseState rather than a locked connection; this command takes no lock
    // of its own. The engine's reply, success or error, is returned unchanged.
    return orvane_lib::library::install_cloud_download(*db, library_root->path, std::move(install),
                                                       call.app().tasks().compute());
}

// Follows the same path as the install but needs no device key and carries no targets: the update
// names an existing library skill by its id.
Reply<void> update_managed_cloud_skill(CommandCall& call, UpdateManagedCloudSkillRequest request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));

    orvane_lib::library::CloudUpdateRequest update;
    update.owner_user_id = std::move(request.owner_user_id);
    update.library_skill_id = std::move(request.library_skill_id);
    update.manifest = std::move(request.manifest);
    update.files = std::move(request.files);
    update.cloud_version_id = std::move(request.cloud_version_id);
    update.force = request.force;
    // A failure goes back to the caller through TRY; success carries no value, so the empty reply
    // below only means the update finished.
    TRY(orvane_lib::library::update_cloud_download(*db, library_root->path, std::move(update),
                                                   call.app().tasks().compute()));
    return {};
}

}  // namespace orvane_lib::commands::library
