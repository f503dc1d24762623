/*
 * Reads the rows that link library skills to cloud skills, one per library skill and account. The
 * queries for whole rows share one column list and one reader that goes by position, so the list
 * and the reader must change together. Each function borrows a cached statement, binds its keys
 * and steps through the rows; a failed step or an unreadable row ends the call with an error,
 * never with a partial result. Finding nothing is not an error: it gives nullopt or an empty
 * container.
 */
#include "backend/db/local_management/attributions_repo.hpp"

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {

using records::CloudWorkspaceType;
using records::LibrarySkillAttribution;

namespace {

// Takes the part of the query after the table name. The result must keep the shared columns first
// and in order, as the reader finds them by index.
std::string attribution_select(std::string_view tail) {
    std::string sql("SELECT ");
    sql.append(LIBRARY_SKILL_ATTRIBUTION_COLUMNS).append(" FROM library_skill_attributions ").append(tail);
    return sql;
}

}  // namespace

// Expects the statement to stand on a row, after step() returned true. The type of each target
// field selects the check in Statement::get, so NULL passes only where the field is optional.
DbResult<LibrarySkillAttribution> read_skill_attribution_row(const Statement& row) {
    LibrarySkillAttribution a;
    std::string workspace_type;
    TRY(read_into(row, 4, workspace_type));
    TRY(read_into(row, 0, a.library_skill_id));
    TRY(read_into(row, 1, a.owner_user_id));
    TRY(read_into(row, 2, a.cloud_skill_id));
    TRY(read_into(row, 3, a.workspace_id));
    // The word is read as plain text and parsed here so that an unknown one fails with this
    // message instead of the general one from get(). A stored "foo" gives "Conversion error from
    // type Text at index: 4, 未知工作区类型: foo".
    const auto type = records::json::enum_from_word<CloudWorkspaceType>(workspace_type);
    if (!type) return std::unexpected(row.conversion_error(4, "未知工作区类型: " + workspace_type));
    a.workspace_type = *type;
    TRY(read_into(row, 5, a.base_version));
    TRY(read_into(row, 6, a.base_hash));
    TRY(read_into(row, 7, a.latest_cloud_version));
    TRY(read_into(row, 8, a.latest_cloud_hash));
    TRY(read_into(row, 9, a.created_at));
    TRY(read_into(row, 10, a.updated_at));
    TRY(read_into(row, 11, a.listing_hash));
    return a;
}

DbResult<std::optional<LibrarySkillAttribution>> load_skill_attribution(Connection& c,
                                                                        std::string_view library_skill_id,
                                                                        std::string_view owner_user_id) {
    // Built once, on the first call; later calls pass the same text and so can find the statement
    // in the connection's cache.
    static const std::string sql = attribution_select("WHERE library_skill_id = ?1 AND owner_user_id = ?2");
    TRY_ASSIGN(stmt, c.prepare(sql));
    TRY(stmt.bind_all(library_skill_id, owner_user_id));
    TRY_ASSIGN(has_row, stmt.step());
    // One step is enough: the upsert's ON CONFLICT clause needs a unique key on this pair of
    // columns, so there is at most one row.
    if (!has_row) return std::optional<LibrarySkillAttribution>{};
    TRY_ASSIGN(attribution, read_skill_attribution_row(stmt));
    return std::optional<LibrarySkillAttribution>(std::move(attribution));
}

DbResult<std::vector<LibrarySkillAttribution>> list_skill_attributions(Connection& c,
                                                                       std::string_view library_skill_id) {
    static const std::string sql = attribution_select("WHERE library_skill_id = ?1 ORDER BY created_at, workspace_id");
    TRY_ASSIGN(stmt, c.prepare(sql));
    TRY(stmt.bind(1, library_skill_id));
    std::vector<LibrarySkillAttribution> out;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(attribution, read_skill_attribution_row(stmt));
        out.push_back(std::move(attribution));
    }
    return out;
}

DbResult<std::unordered_map<std::string, LibrarySkillAttribution>> list_owner_skill_attributions(
    Connection& c, std::string_view owner_user_id) {
    static const std::string sql = attribution_select("WHERE owner_user_id = ?1");
    TRY_ASSIGN(stmt, c.prepare(sql));
    TRY(stmt.bind(1, owner_user_id));
    std::unordered_map<std::string, LibrarySkillAttribution> out;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(attribution, read_skill_attribution_row(stmt));
        // The key is copied out first because the next line moves the attribution, and its id with
        // it, into the map.
        std::string key = attribution.library_skill_id;
        out.insert_or_assign(std::move(key), std::move(attribution));
    }
    return out;
}

DbResult<std::unordered_map<std::string, std::vector<std::string>>> list_attribution_workspace_ids(Connection& c) {
    // DISTINCT folds accounts that share a workspace. If two accounts link skill S to W1 and a
    // third links it to W2, the rows are (S, W1) and (S, W2), and S maps to [W1, W2].
    TRY_ASSIGN(stmt, c.prepare("SELECT DISTINCT library_skill_id, workspace_id FROM library_skill_attributions "
                               "ORDER BY library_skill_id, workspace_id"));
    std::unordered_map<std::string, std::vector<std::string>> out;
    std::string skill_id;
    std::string workspace_id;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY(read_into(stmt, 0, skill_id));
        TRY(read_into(stmt, 1, workspace_id));
        // The first row of a skill creates its list, and appending in row order keeps the list
        // sorted. A skill without attributions has no entry in the map.
        out[skill_id].push_back(workspace_id);
    }
    return out;
}

DbResult<std::optional<records::LibrarySkillRecord>> find_attributed_library_skill(Connection& c,
                                                                                   std::string_view owner_user_id,
                                                                                   std::string_view cloud_skill_id) {
    // The inner join also drops attributions whose library skill no longer exists, so these count
    // as not found.
    static const std::string sql = library_skill_select(
        "FROM library_skills l JOIN library_skill_attributions a ON a.library_skill_id = l.id "
        "WHERE a.owner_user_id = ?1 AND a.cloud_skill_id = ?2");
    TRY_ASSIGN(stmt, c.prepare(sql));
    TRY(stmt.bind_all(owner_user_id, cloud_skill_id));
    TRY_ASSIGN(has_row, stmt.step());
    if (!has_row) return std::optional<records::LibrarySkillRecord>{};
    TRY_ASSIGN(record, read_library_skill_row(stmt));
    // Tags come from a query of their own, run while the first statement is still on loan; the
    // record's id must therefore be read before this call.
    TRY_ASSIGN(tags, load_library_skill_tags(c, record.id));
    record.tags = std::move(tags);
    return std::optional<records::LibrarySkillRecord>(std::move(record));
}

}  // namespace orvane_lib::db
