// Opening the application's database at start: connection settings, the pre-migration backup
// and the schema migrations, in that order.
#pragma once

#include <filesystem>

#include "backend/db/connection.hpp"

namespace orvane_lib::db {

// Opens (creating when missing) the database file, backs it up when it holds tables, migrates
// it, and hands back the one connection of the process. Fails only with a SQLite-kind error;
// whatever was opened is closed again on failure.
DbResult<Connection> open_database(const std::filesystem::path& path);

}  // namespace orvane_lib::db
