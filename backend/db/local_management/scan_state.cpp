/*
 * Three JSON texts live in one key-value table, each under its own key: two make up the scan state
 * and the third is the set of standalone copies. A store replaces the whole text of its key.
 * Changing the standalone set is therefore a load, an edit in memory and a store, and the
 * connection must stay with one caller across all three or another change could be lost.
 */
#include "backend/db/local_management/scan_state.hpp"

#include "backend/records/json/codec.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {

DbResult<records::SkillScanState> load_skill_scan_state(Connection& c) {
    TRY_ASSIGN(stmt, c.prepare("SELECT key, value FROM local_skill_scan_state "
                               "WHERE key IN ('first_seen', 'last_scan_paths')"));
    records::SkillScanState state;
    std::string key;
    std::string value;
    // The query sets no order and either row may be missing, so the key decides which half is
    // filled; a half without a row stays empty.
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY(read_into(stmt, 0, key));
        TRY(read_into(stmt, 1, value));
        if (key == "last_scan_paths") {
            // Text that fails to parse becomes an empty list, whereas a database error still ends
            // the load.
            auto paths = records::json::from_json_text<std::vector<std::string>>(value);
            state.last_scan_paths = paths ? std::move(*paths) : std::vector<std::string>{};
        } else if (key == "first_seen") {
            auto seen = records::json::from_json_text<std::map<std::string, std::int64_t>>(value);
            state.first_seen = seen ? std::move(*seen) : std::map<std::string, std::int64_t>{};
        }
    }
    return state;
}

DbResult<void> store_skill_scan_state(Connection& c, const std::map<std::string, std::int64_t>& first_seen,
                                      const std::vector<std::string>& last_scan_paths) {
    TRY_ASSIGN(transaction, Transaction::begin(c));
    constexpr std::string_view upsert =
        "INSERT INTO local_skill_scan_state (key, value) VALUES (?1, ?2) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
    // If either write fails, the function returns before the commit, so a new first-seen map can't
    // be left beside the old path list.
    TRY(c.execute(upsert, "first_seen", records::json::to_json(first_seen)));
    TRY(c.execute(upsert, "last_scan_paths", records::json::to_json(last_scan_paths)));
    return transaction.commit();
}

namespace {

constexpr std::string_view kStandaloneKey = "standalone_copies";

DbResult<void> store_standalone_copies(Connection& c, const std::set<std::string>& paths) {
    // A set iterates in sorted order without repeats, so equal sets give the same JSON text.
    TRY(
        c.execute("INSERT INTO local_skill_scan_state (key, value) VALUES (?1, ?2) "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  kStandaloneKey, records::json::to_json(std::vector<std::string>(paths.begin(), paths.end()))));
    return {};
}

}  // namespace

DbResult<std::set<std::string>> load_standalone_copies(Connection& c) {
    TRY_ASSIGN(value, c.query_optional_value<std::string>("SELECT value FROM local_skill_scan_state WHERE key = ?1",
                                                          kStandaloneKey));
    if (!value) return std::set<std::string>{};
    auto paths = records::json::from_json_text<std::vector<std::string>>(*value);
    // Unreadable text counts as an empty set, just like a missing row, so the next mark replaces
    // it with only the newly marked paths.
    if (!paths) return std::set<std::string>{};
    return std::set<std::string>(paths->begin(), paths->end());
}

DbResult<void> mark_standalone_copies(Connection& c, const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    TRY_ASSIGN(marked, load_standalone_copies(c));
    marked.insert(paths.begin(), paths.end());
    return store_standalone_copies(c, marked);
}

DbResult<void> unmark_standalone_copies(Connection& c, const std::vector<std::string>& paths) {
    TRY_ASSIGN(marked, load_standalone_copies(c));
    // Counts the paths really removed, so the row is rewritten only when the set changed. With {a,
    // b} stored, unmarking a, a and c counts 1 and stores {b}; unmarking c alone writes nothing.
    std::size_t erased = 0;
    for (const auto& p : paths) erased += marked.erase(p);
    if (erased == 0) return {};
    return store_standalone_copies(c, marked);
}

}  // namespace orvane_lib::db
