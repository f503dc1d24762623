// What the skill scan remembers between runs: when each skill path was first seen, and the paths
// the last scan found. Kept as two JSON texts in a key-value table and read and written whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/scan.hpp"

namespace orvane_lib::db {

// A stored half that does not read as JSON of its form reads as empty; it is overwritten by the
// next store.
DbResult<records::SkillScanState> load_skill_scan_state(Connection& c);
// Both rows in one transaction: either both change or neither does.
DbResult<void> store_skill_scan_state(Connection& c, const std::map<std::string, std::int64_t>& first_seen,
                                      const std::vector<std::string>& last_scan_paths);

}  // namespace orvane_lib::db
