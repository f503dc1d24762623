// What the skill scan remembers between runs: when each skill path was first seen, and the paths
// the last scan found. Kept as two JSON texts in a key-value table and read and written whole.
// The same table holds the folders that are standalone copies by the user's choice.
#pragma once

#include <cstdint>
#include <map>
#include <set>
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

// The agent and project folders that "remove from the space, keep the local copies" left as
// standalone copies: no scan adopts them into a library skill again until the user uploads them.
DbResult<std::set<std::string>> load_standalone_copies(Connection& c);
// Adds to or removes from that set; opens no transaction of its own.
DbResult<void> mark_standalone_copies(Connection& c, const std::vector<std::string>& paths);
DbResult<void> unmark_standalone_copies(Connection& c, const std::vector<std::string>& paths);

}  // namespace orvane_lib::db
