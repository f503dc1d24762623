/*
 * Stores, per device, account and path, the skill an account wants at a path that another
 * account's choice occupies. Recording finds the accounts in the attribution table with one INSERT
 * ... SELECT, deletion removes a single account's row, and listing returns the rows of one device.
 * The two writers turn a database error into a message string, while the listing passes the
 * database error on as it is.
 */
#include "backend/db/local_management/deployment_intents.hpp"

#include "backend/text/try.hpp"

namespace orvane_lib::db {

std::expected<void, std::string> record_deployment_intents_for_other_owners(
    Connection& c, std::string_view device_key, const records::SkillDeploymentRecord& record,
    const std::optional<std::string>& current_owner) {
    // This check also permits the two dereferences in the call below.
    if (!record.agent_instance_id || !record.tool_type) return {};
    // DO NOTHING, not an update: the first wish recorded for a path is the one the account made
    // before the path was taken over, and later takeovers must not overwrite it.
    auto written = c.execute(
        "INSERT INTO deployment_intents (device_key, owner_user_id, target_path, library_skill_id, "
        "agent_instance_id, tool_type, mode, updated_at) "
        "SELECT ?1, owner_user_id, ?2, ?3, ?4, ?5, ?6, datetime('now') FROM library_skill_attributions "
        "WHERE library_skill_id = ?3 AND (?7 IS NULL OR owner_user_id != ?7) "
        "ON CONFLICT(device_key, owner_user_id, target_path) DO NOTHING",
        device_key, record.target_path, record.library_skill_id, *record.agent_instance_id, *record.tool_type,
        record.mode, current_owner);
    // With attributions for accounts A and B and current owner A, only B gets a row. With no owner
    // ?7 is NULL; the explicit IS NULL test is needed because a comparison with NULL is never true
    // and would select nobody. A skill without attributions inserts nothing and succeeds.
    if (!written) return std::unexpected("无法写入部署意图: " + written.error().message);
    return {};
}

std::expected<void, std::string> delete_deployment_intent(Connection& c, std::string_view device_key,
                                                          std::string_view target_path,
                                                          std::string_view owner_user_id) {
    // All three values must match, so another account's intent at the same path stays.
    auto deleted = c.execute(
        "DELETE FROM deployment_intents WHERE device_key = ?1 AND target_path = ?2 AND owner_user_id = ?3", device_key,
        target_path, owner_user_id);
    if (!deleted) return std::unexpected("无法清除部署意图: " + deleted.error().message);
    return {};
}

DbResult<std::vector<DeploymentIntentRow>> list_device_deployment_intents(Connection& c, std::string_view device_key) {
    TRY_ASSIGN(stmt, c.prepare("SELECT target_path, library_skill_id, agent_instance_id, tool_type, mode, "
                               "owner_user_id FROM deployment_intents WHERE device_key = ?1 "
                               "ORDER BY target_path, owner_user_id"));
    TRY(stmt.bind(1, device_key));
    std::vector<DeploymentIntentRow> out;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        DeploymentIntentRow row;
        std::string mode;
        // Columns are addressed by their place in the select list, counted from 0, so the order of
        // these reads only decides which failure is reported first.
        TRY(read_into(stmt, 4, mode));
        TRY(read_into(stmt, 5, row.owner_user_id));
        TRY(read_into(stmt, 0, row.target_path));
        TRY(read_into(stmt, 1, row.library_skill_id));
        TRY(read_into(stmt, 2, row.agent_instance_id));
        TRY(read_into(stmt, 3, row.tool_type));
        // The table's CHECK admits only the two words; anything but "copy" reads as a link.
        row.mode = mode == "copy" ? records::DeploymentMode::Copy : records::DeploymentMode::Symlink;
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace orvane_lib::db
