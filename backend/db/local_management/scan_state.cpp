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
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY(read_into(stmt, 0, key));
        TRY(read_into(stmt, 1, value));
        if (key == "last_scan_paths") {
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
    TRY(c.execute(upsert, "first_seen", records::json::to_json(first_seen)));
    TRY(c.execute(upsert, "last_scan_paths", records::json::to_json(last_scan_paths)));
    return transaction.commit();
}

}  // namespace orvane_lib::db
