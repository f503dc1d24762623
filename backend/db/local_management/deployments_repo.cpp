/*
 * Maps rows of skill_deployments to records and back. Whole-row reads share one select list, which
 * lets the row reader address columns by fixed index; a lookup prepares its statement, binds its
 * arguments and lets a helper step through the rows. Scope, mode and health are stored as words,
 * and an unknown word fails the read instead of falling back to a default. The updates and the
 * delete by id succeed even when no row matches, so success does not prove that the row exists.
 */
#include "backend/db/local_management/deployments_repo.hpp"

#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {

using records::DeploymentHealth;
using records::DeploymentMode;
using records::DeploymentScope;
using records::SkillDeploymentRecord;

namespace {

// The tail is pasted in as SQL text, so values belong in placeholders: "WHERE target_path = ?1"
// yields the select list, the table and then that condition.
std::string deployment_select(std::string_view tail) {
    std::string sql("SELECT ");
    sql.append(SKILL_DEPLOYMENT_COLUMNS).append(" FROM skill_deployments ").append(tail);
    return sql;
}

// Words are matched exactly, case and white space included.
template <class E>
DbResult<E> parse_word_column(const Statement& row, int column, const std::string& word, std::string_view message) {
    // An unknown word is appended to the message and tied to its column, so a bad scope "xyz" is
    // reported on column 3 as "未知部署范围: xyz".
    if (auto value = records::json::enum_from_word<E>(word)) return *value;
    std::string cause(message);
    cause += word;
    return std::unexpected(row.conversion_error(column, cause));
}

// One unreadable row fails the whole list; the records collected before it are dropped.
DbResult<std::vector<SkillDeploymentRecord>> read_all(Statement& stmt) {
    std::vector<SkillDeploymentRecord> out;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(record, read_skill_deployment_row(stmt));
        out.push_back(std::move(record));
    }
    return out;
}

// Steps once and ignores further rows. No row is an empty optional, which callers can tell apart
// from a database error.
DbResult<std::optional<SkillDeploymentRecord>> read_first(Statement& stmt) {
    TRY_ASSIGN(has_row, stmt.step());
    if (!has_row) return std::optional<SkillDeploymentRecord>{};
    TRY_ASSIGN(record, read_skill_deployment_row(stmt));
    return std::optional<SkillDeploymentRecord>(std::move(record));
}

}  // namespace

namespace {

// Columns 0 to 7, the scope word parsed in its place.
DbResult<void> read_place_columns(const Statement& row, const std::string& scope, SkillDeploymentRecord& r) {
    // The indexes here and in read_state_columns follow SKILL_DEPLOYMENT_COLUMNS. A column added
    // in the middle of that list shifts every later index in both functions.
    TRY(read_into(row, 0, r.id));
    TRY(read_into(row, 1, r.library_skill_id));
    TRY(read_into(row, 2, r.target_path));
    TRY_ASSIGN(parsed_scope, parse_word_column<DeploymentScope>(row, 3, scope, "未知部署范围: "));
    r.scope = parsed_scope;
    TRY(read_into(row, 4, r.agent_instance_id));
    TRY(read_into(row, 5, r.tool_type));
    TRY(read_into(row, 6, r.project_id));
    TRY(read_into(row, 7, r.project_root));
    return {};
}

// Columns 8 to 15, the mode and health words parsed in their places.
DbResult<void> read_state_columns(const Statement& row, const std::string& mode, const std::string& health,
                                  SkillDeploymentRecord& r) {
    TRY_ASSIGN(parsed_mode, parse_word_column<DeploymentMode>(row, 8, mode, "未知部署模式: "));
    r.mode = parsed_mode;
    TRY(read_into(row, 9, r.deployed_hash));
    TRY_ASSIGN(parsed_health, parse_word_column<DeploymentHealth>(row, 10, health, "未知部署状态: "));
    r.health_status = parsed_health;
    TRY(read_into(row, 11, r.fallback_reason));
    TRY(read_into(row, 12, r.last_error));
    TRY(read_into(row, 13, r.last_checked_at));
    TRY(read_into(row, 14, r.created_at));
    TRY(read_into(row, 15, r.updated_at));
    return {};
}

}  // namespace

DbResult<SkillDeploymentRecord> read_skill_deployment_row(const Statement& row) {
    SkillDeploymentRecord r;
    std::string scope;
    std::string mode;
    std::string health;
    // The three words are fetched as text ahead of the other columns, so one that cannot be read
    // is reported before a bad id. Their parsing waits for their turn in column order: scope after
    // columns 0 to 2, then mode, then health.
    TRY(read_into(row, 3, scope));
    TRY(read_into(row, 8, mode));
    TRY(read_into(row, 10, health));
    TRY(read_place_columns(row, scope, r));
    TRY(read_state_columns(row, mode, health, r));
    return r;
}

DbResult<void> insert_skill_deployment(Connection& c, const SkillDeploymentRecord& r) {
    // The root is converted only when there is one, so a deployment without a project keeps an
    // absent root and not an empty text.
    std::optional<std::string> project_root;
    if (r.project_root) project_root = text::path_to_display_string(std::string_view(*r.project_root));
    // Names, placeholders and arguments match by position alone. A new column needs a 17th
    // placeholder, an argument at the same position below and a read in the row reader. The text
    // is built on the first call and reused.
    static const std::string sql = "INSERT INTO skill_deployments (" + std::string(SKILL_DEPLOYMENT_COLUMNS) +
                                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
    // The target path takes its display form here because load_deployment_by_path compares texts
    // exactly; a row stored in another form would not be found by it.
    TRY(c.execute(sql, r.id, r.library_skill_id, text::path_to_display_string(std::string_view(r.target_path)), r.scope,
                  r.agent_instance_id, r.tool_type, r.project_id, project_root, r.mode, r.deployed_hash,
                  r.health_status, r.fallback_reason, r.last_error, r.last_checked_at, r.created_at, r.updated_at));
    return {};
}

DbResult<void> delete_skill_deployment(Connection& c, std::string_view id) {
    TRY(c.execute("DELETE FROM skill_deployments WHERE id = ?1", id));
    return {};
}

// A switch counts as a fresh check, so the check time moves together with the update time. An
// absent fallback reason clears the stored one.
DbResult<void> record_deployment_mode_switch(Connection& c, std::string_view id, DeploymentMode mode,
                                             std::string_view deployed_hash,
                                             const std::optional<std::string>& fallback_reason) {
    TRY(
        c.execute("UPDATE skill_deployments SET mode = ?1, deployed_hash = ?2, health_status = 'ok', "
                  "fallback_reason = ?3, last_error = NULL, last_checked_at = datetime('now'), "
                  "updated_at = datetime('now') WHERE id = ?4",
                  mode, deployed_hash, fallback_reason, id));
    return {};
}

DbResult<void> update_deployment_health(Connection& c, std::string_view id, DeploymentHealth health,
                                        const std::optional<std::string>& deployed_hash,
                                        const std::optional<std::string>& last_error) {
    // Two statements are needed because binding an absent digest in the first would overwrite the
    // stored one. The second leaves deployed_hash out altogether.
    if (deployed_hash) {
        TRY(
            c.execute("UPDATE skill_deployments SET health_status = ?2, deployed_hash = ?3, last_error = ?4, "
                      "last_checked_at = datetime('now'), updated_at = datetime('now') WHERE id = ?1",
                      id, health, *deployed_hash, last_error));
    } else {
        TRY(
            c.execute("UPDATE skill_deployments SET health_status = ?2, last_error = ?3, "
                      "last_checked_at = datetime('now'), updated_at = datetime('now') WHERE id = ?1",
                      id, health, last_error));
    }
    return {};
}

DbResult<std::optional<SkillDeploymentRecord>> load_deployment_by_path(Connection& c, std::string_view target_path) {
    static const std::string sql = deployment_select("WHERE target_path = ?1");
    TRY_ASSIGN(stmt, c.prepare(sql));
    TRY(stmt.bind(1, target_path));
    return read_first(stmt);
}

DbResult<std::vector<SkillDeploymentRecord>> list_skill_deployments(Connection& c, std::string_view library_skill_id) {
    // Rows with equal creation times come in no fixed order among themselves.
    static const std::string sql = deployment_select("WHERE library_skill_id = ?1 ORDER BY created_at ASC");
    TRY_ASSIGN(stmt, c.prepare(sql));
    TRY(stmt.bind(1, library_skill_id));
    return read_all(stmt);
}

DbResult<std::optional<SkillDeploymentRecord>> find_project_deployment(Connection& c, std::string_view library_skill_id,
                                                                       std::string_view project_root) {
    // If a skill has several rows for one project root, the oldest wins. The root is compared
    // exactly as stored, so it must be passed in the display form that the insert writes.
    static const std::string sql = deployment_select(
        "WHERE library_skill_id = ?1 AND scope = 'project' AND project_root = ?2 ORDER BY created_at LIMIT 1");
    TRY_ASSIGN(stmt, c.prepare(sql));
    TRY(stmt.bind_all(library_skill_id, project_root));
    return read_first(stmt);
}

namespace {

// Nothing is bound here, so the statement must be complete as passed and have its text in the
// first column.
DbResult<std::vector<std::string>> first_column_texts(Connection& c, std::string_view sql) {
    TRY_ASSIGN(stmt, c.prepare(sql));
    std::vector<std::string> out;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(path, stmt.get<std::string>(0));
        out.push_back(std::move(path));
    }
    return out;
}

}  // namespace

DbResult<std::vector<std::string>> list_agent_global_target_paths(Connection& c) {
    return first_column_texts(c, "SELECT target_path FROM skill_deployments WHERE scope = 'agent_global'");
}

// Rows without a root are filtered out in SQL because the result holds plain strings with no way
// to express an absent one.
DbResult<std::vector<std::string>> list_project_roots(Connection& c) {
    return first_column_texts(c,
                              "SELECT DISTINCT project_root FROM skill_deployments WHERE scope = 'project' AND "
                              "project_root IS NOT NULL");
}

DbResult<std::int64_t> delete_other_deployments_at_path(Connection& c, std::string_view target_path,
                                                        std::string_view library_skill_id) {
    // With rows for skills A and B at one path, a call for A deletes B's row and returns 1. Rows
    // of the named skill stay, and 0 means that nothing else was there.
    TRY_ASSIGN(deleted, c.execute("DELETE FROM skill_deployments WHERE target_path = ?1 AND library_skill_id != ?2",
                                  target_path, library_skill_id));
    return static_cast<std::int64_t>(deleted);
}

}  // namespace orvane_lib::db
