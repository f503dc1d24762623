#include "backend/db/open_database.hpp"

#include <fmt/format.h>

#include "backend/db/backup.hpp"
#include "backend/db/migrations/migrations.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::db {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Turning a new file into WAL needs the file to itself, and the engine answers "database is
// locked" at once, without waiting, when another start is doing the same. Such a start waits
// here as the busy timeout would have it wait.
DbResult<void> use_wal_journal(Connection& connection) {
    constexpr int kPauseMs = 10;
    for (int waited = 0;; waited += kPauseMs) {
        auto r = connection.execute_batch("PRAGMA journal_mode=WAL;");
        if (r || r.error().code != SQLITE_BUSY || waited >= kBusyTimeoutMs) return r;
        sqlite3_sleep(kPauseMs);
    }
}

// A command-line call is one short process. Copying the log into the database when the last
// connection closes costs two syncs, and the next process then creates the log anew (one more);
// every commit is already durable in the log, so the log stays between processes and is copied in
// by the engine's automatic checkpoint once it holds kCheckpointPages pages. A start reads what the
// log holds to rebuild its index, which the limit keeps to about a megabyte; the file itself is cut
// back to kLogSizeLimit after a checkpoint, so one large transaction does not leave it large.
constexpr int kCheckpointPages = 256;
constexpr int kLogSizeLimit = 4 << 20;

DbResult<void> keep_log_between_processes(Connection& connection) {
    if (int rc = sqlite3_db_config(connection.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); rc != SQLITE_OK)
        return db_error(sqlite_error(connection.raw(), rc));
    return connection.execute_batch(
        fmt::format("PRAGMA wal_autocheckpoint={}; PRAGMA journal_size_limit={};", kCheckpointPages, kLogSizeLimit));
}

}  // namespace

DbResult<Connection> open_database(const std::filesystem::path& path) {
    auto logger = desktop::log::target("orvane_lib::db");

    // The engine takes a UTF-8 file name; a path that is not Unicode text would name another file.
    if (!text::is_valid_utf8(path.native()))
        return db_error(DatabaseError::sqlite(SQLITE_MISUSE, "Invalid path: " + path.string()));
    TRY_ASSIGN(connection, Connection::open(path));

    TRY(connection.set_busy_timeout_ms(kBusyTimeoutMs));
    TRY(use_wal_journal(connection));
    TRY(keep_log_between_processes(connection));
    TRY(connection.execute_batch("PRAGMA foreign_keys=ON;"));

    // A failed backup must not keep the application from starting; the user is told where
    // backups live only when the database itself cannot be opened.
    auto backup = backup_before_migration(connection, path);
    if (!backup) logger->warn("pre-migration database backup skipped: {}", backup.error());
    else if (*backup) logger->info("pre-migration backup created: {}", (*backup)->string());

    TRY(migrations::run_migrations(connection));

    logger->info("Database initialized at {}", path.string());
    return connection;
}

}  // namespace orvane_lib::db
