// Reconciliation of one account's deployment intents on this device; declared in rehome.hpp,
// whose rehome does the moving.
#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/deployment_intents.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_support.hpp"
#include "backend/library/deployments/rehome.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace {

using std::filesystem::path;

// A link counts as in place when it points to the library folder. A copy counts when a real folder
// stands at the target, and its contents are not compared here. A failed probe answers false, so
// the caller probes again and reports the error itself.
bool in_place(const records::SkillDeploymentRecord& recorded, const path& target, const path& wanted_folder) {
    if (recorded.mode == records::DeploymentMode::Symlink)
        return sync::link_points_to_library_copy(target, wanted_folder);
    auto occupancy = sync::probe_deploy_target(target, wanted_folder);
    return occupancy && *occupancy == sync::TargetOccupancy::RealDir;
}

// Refused is an ordinary step and not an error, so one blocked target does not stop the rest of
// the pass.
enum class IntentStep { Restored, Skipped, Satisfied, Refused, Dropped };

std::expected<IntentStep, std::string> reconcile_one(db::Connection& c, const path& library_root,
                                                     std::string_view device_key, std::string_view owner_user_id,
                                                     const db::DeploymentIntentRow& intent, desktop::ThreadPool& pool,
                                                     const platform::fs::FsSteps& steps) {
    // The list is read by device alone and may hold other accounts' intents; those stay untouched.
    if (intent.owner_user_id != owner_user_id) return IntentStep::Skipped;
    TRY_ASSIGN(skill, db::load_library_skill(c, intent.library_skill_id));
    if (!skill) {
        // With the skill's row gone there is nothing to deploy, so the intent is deleted instead
        // of being tried again on the next pass.
        TRY(db::delete_deployment_intent(c, device_key, intent.target_path, owner_user_id));
        return IntentStep::Dropped;
    }
    TRY_ASSIGN(attribution, db::load_skill_attribution(c, intent.library_skill_id, owner_user_id));
    // Without this account's attribution nothing is deployed, but the intent stays for a later
    // pass.
    if (!attribution) return IntentStep::Skipped;
    TRY_ASSIGN(recorded, db::load_deployment_by_path(c, intent.target_path));
    TRY_ASSIGN(wanted_folder, join_library_rel_path(library_root, skill->rel_path));
    const path target(intent.target_path);
    // The recorded row must belong to the same skill. A path recorded for another skill goes on to
    // the guard below.
    if (recorded && recorded->library_skill_id == intent.library_skill_id &&
        in_place(*recorded, target, wanted_folder)) {
        TRY(db::delete_deployment_intent(c, device_key, intent.target_path, owner_user_id));
        return IntentStep::Satisfied;
    }
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, wanted_folder));
    // The authority follows the mode recorded for this path, whichever skill that row names.
    const auto grant = recorded ? sync::ReplaceAuthority::record(recorded->mode) : sync::ReplaceAuthority::no_record();
    if (!sync::guard_target_replacement(occupancy, grant)) return IntentStep::Refused;
    // A copy edited by hand is never replaced behind the user's back.
    if (occupancy == sync::TargetOccupancy::RealDir && recorded) {
        // The comparison is with the digest deployed last, not the library's. If A was deployed
        // and the library now holds B, a target still holding A passes, while one holding C is
        // refused. A copy that cannot be read is refused too.
        auto held = sync::build_skill_manifest(target, pool);
        if (!held || held->content_hash != recorded->deployed_hash) return IntentStep::Refused;
    }
    TRY(rehome_deployment(c, wanted_folder, device_key, std::string(owner_user_id), intent.library_skill_id,
                          intent.target_path, intent.agent_instance_id, intent.tool_type, recorded, grant, pool,
                          steps));
    return IntentStep::Restored;
}

}  // namespace

std::expected<records::DeploymentIntentOutcome, std::string> reconcile_device_deployment_intents(
    db::Connection& c, const path& library_root, std::string_view device_key, std::string_view owner_user_id,
    desktop::ThreadPool& pool, const platform::fs::FsSteps& steps) {
    auto intents = db::list_device_deployment_intents(c, device_key);
    if (!intents) return std::unexpected(fmt::format("无法读取部署意图: {}", database_text(intents.error())));
    records::DeploymentIntentOutcome outcome;
    for (const auto& intent : *intents) {
        // An error, unlike a refusal, ends the pass at once, and the counts gathered so far are
        // not returned.
        TRY_ASSIGN(step, reconcile_one(c, library_root, device_key, owner_user_id, intent, pool, steps));
        switch (step) {
            case IntentStep::Restored: ++outcome.restored; break;
            case IntentStep::Skipped: ++outcome.skipped; break;
            case IntentStep::Satisfied: ++outcome.satisfied; break;
            case IntentStep::Refused: ++outcome.refused; break;
            // Dropped intents appear in no count: one restored, one skipped and one dropped add up
            // to two for three intents.
            case IntentStep::Dropped: break;
        }
    }
    return outcome;
}

}  // namespace orvane_lib::library
