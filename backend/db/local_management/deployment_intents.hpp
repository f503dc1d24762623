// Deployment intents: for this device and one account, the library skill an agent-folder path
// should carry while another account's choice occupies it. Read only by the reconciliation of
// this machine's own device key; never sent to the cloud.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/deployment.hpp"

namespace orvane_lib::db {

struct DeploymentIntentRow {
    std::string target_path;
    std::string library_skill_id;
    std::string agent_instance_id;
    std::string tool_type;
    records::DeploymentMode mode{};
    std::string owner_user_id;  // empty for intents older than per-account ownership

    bool operator==(const DeploymentIntentRow&) const = default;
};

// One intent per other account attributed to the record's library skill (every account when
// `current_owner` is absent). An account that already has an intent at this path keeps its older
// one. Project deployments write nothing. Fails with "无法写入部署意图: {e}".
std::expected<void, std::string> record_deployment_intents_for_other_owners(
    Connection& c, std::string_view device_key, const records::SkillDeploymentRecord& record,
    const std::optional<std::string>& current_owner);

// Fails with "无法清除部署意图: {e}"; deleting nothing is no error.
std::expected<void, std::string> delete_deployment_intent(Connection& c, std::string_view device_key,
                                                          std::string_view target_path, std::string_view owner_user_id);

// By target path, then owner.
DbResult<std::vector<DeploymentIntentRow>> list_device_deployment_intents(Connection& c, std::string_view device_key);

}  // namespace orvane_lib::db
