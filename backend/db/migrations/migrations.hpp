// Schema migrations: the compiled-in scripts in the order they are applied, their checksums, and
// the runner that applies every pending script (each undone alone when it fails) and refuses to
// go on when a script applied earlier has changed since.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"

namespace orvane_lib::db::migrations {

struct Migration {
    std::string_view name;      // "001_initial_schema"
    std::string_view sql;       // the script exactly as compiled in
    std::string_view checksum;  // script_checksum(sql), computed by the build
};

// Every migration, in the order applied. Defined by the source that embed.cmake generates from
// the sql/ folder.
std::span<const Migration> migration_list();

// The runner's own bookkeeping table; an existing table and its rows are left as they are.
inline constexpr std::string_view kCreateMigrationsTable =
    "CREATE TABLE IF NOT EXISTS _migrations (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL UNIQUE,\n"
    "    checksum TEXT NOT NULL DEFAULT '',\n"
    "    applied_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    ")";

// SHA-256 of the script with every CR LF read as LF, as 64 lower-case hex digits; a checkout
// that turned the line ends into CR LF still yields the checksum of the original.
std::string script_checksum(std::string_view sql);
// The checksum that a build whose scripts had CR LF line ends stored for the same script.
std::string crlf_checksum(std::string_view sql);

// Brings the schema up to date: creates or upgrades _migrations, switches foreign-key
// enforcement off while scripts run (so table rebuilds cascade nothing) and back on afterwards.
// Whatever is to be written is written in one write transaction, so processes that open the same
// file at once wait for each other instead of applying a script twice.
DbResult<void> run_migrations(Connection& connection);
// Applies the list in order, stopping at the first migration that fails.
DbResult<void> apply_migration_list(Connection& connection);
// Applies one migration, in a write transaction of its own, when it is not recorded yet, or
// checks the recorded checksum. Not to be called inside a transaction.
DbResult<void> apply_migration(Connection& connection, std::string_view name, std::string_view sql);

}  // namespace orvane_lib::db::migrations
