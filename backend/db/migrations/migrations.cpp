#include "backend/db/migrations/migrations.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "backend/platform/sha256.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::db::migrations {
namespace {

constexpr int kConstraintCode = SQLITE_CONSTRAINT;  // 19: how a refused migration is reported

std::string with_lf_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

std::string with_crlf_line_ends(std::string_view lf_text) {
    std::string out;
    out.reserve(lf_text.size() + lf_text.size() / 32);
    for (char c : lf_text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

DbResult<bool> has_checksum_column(Connection& connection) {
    TRY_ASSIGN(stmt, connection.prepare("PRAGMA table_info(_migrations)"));
    for (;;) {
        TRY_ASSIGN(row, stmt.step());
        if (!row) return false;
        TRY_ASSIGN(name, stmt.get<std::string>(1));
        if (name == "checksum") return true;
    }
}

}  // namespace

std::string script_checksum(std::string_view sql) { return platform::sha256_hex(with_lf_line_ends(sql)); }

std::string crlf_checksum(std::string_view sql) {
    return platform::sha256_hex(with_crlf_line_ends(with_lf_line_ends(sql)));
}

namespace {

bool in_transaction(Connection& connection) { return sqlite3_get_autocommit(connection.raw()) == 0; }

// The recorded row of a migration decides what happens to it: nothing when its checksum is
// accepted, a refusal when not. nullopt: the migration is not recorded.
DbResult<std::optional<bool>> check_recorded(Connection& connection, std::string_view name, std::string_view sql,
                                             std::string_view checksum) {
    TRY_ASSIGN(recorded,
               connection.query_optional_value<std::int64_t>("SELECT 1 FROM _migrations WHERE name = ?1", name));
    if (!recorded) return std::optional<bool>{};
    TRY_ASSIGN(stored, connection.query_value<std::string>("SELECT checksum FROM _migrations WHERE name = ?1", name));
    // An empty checksum was written before checksums existed; it is trusted and left empty.
    if (stored == checksum || stored == crlf_checksum(sql) || stored.empty()) return std::optional<bool>{true};
    return db_error(DatabaseError::sqlite(
        kConstraintCode, fmt::format("migration {} checksum mismatch: 迁移文件内容与已应用版本不一致", name)));
}

// Inside a transaction that holds the write lock, so what _migrations says cannot change under
// us. Each script gets a savepoint of its own: a failing one is undone alone and the ones before
// it stay. True when the script ran.
DbResult<bool> apply_locked(Connection& connection, std::string_view name, std::string_view sql) {
    const std::string checksum = script_checksum(sql);
    TRY_ASSIGN(recorded, check_recorded(connection, name, sql, checksum));
    if (recorded) return false;

    TRY(connection.execute_batch("SAVEPOINT apply_migration"));
    auto applied = connection.execute_batch(sql);
    if (applied) {
        auto inserted = connection.execute("INSERT INTO _migrations (name, checksum) VALUES (?1, ?2)", name, checksum);
        if (!inserted) applied = std::unexpected(inserted.error());
    }
    if (!applied) {
        // Fails harmlessly when the engine already rolled the whole transaction back.
        (void)connection.execute_batch("ROLLBACK TO apply_migration; RELEASE apply_migration");
        return std::unexpected(applied.error());
    }
    TRY(connection.execute_batch("RELEASE apply_migration"));
    return true;
}

void log_applied(std::string_view name) {
    desktop::log::target("orvane_lib::db::migrations")->info("Applied migration: {}", name);
}

// Read without the write lock: a start whose schema is current writes nothing and so never
// waits for another process's write. False as soon as anything is left to write; a refused
// checksum ends the run here as it would under the lock.
DbResult<bool> nothing_to_write(Connection& connection) {
    TRY_ASSIGN(table, connection.query_value<std::int64_t>(
                          "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '_migrations'"));
    if (table == 0) return false;
    auto has_checksum = has_checksum_column(connection);
    if (!has_checksum || !*has_checksum) return has_checksum;
    for (const Migration& migration : migration_list()) {
        TRY_ASSIGN(recorded, check_recorded(connection, migration.name, migration.sql, migration.checksum));
        if (!recorded) return false;
    }
    return true;
}

// Several first starts may open the same file at once. All of them queue for the write lock
// (BEGIN IMMEDIATE waits out the busy timeout) and each one reads _migrations only once it holds
// the lock, so the first applies the scripts and the others find them recorded.
DbResult<void> migrate(Connection& connection) {
    TRY_ASSIGN(done, nothing_to_write(connection));
    if (done) return {};

    TRY(connection.execute_batch("BEGIN IMMEDIATE"));
    auto outcome = connection.execute_batch(kCreateMigrationsTable);
    if (outcome) {
        // Databases from before checksums were recorded: their rows get '' and count as applied.
        auto has_checksum = has_checksum_column(connection);
        if (!has_checksum) outcome = std::unexpected(has_checksum.error());
        else if (!*has_checksum)
            outcome = connection.execute_batch("ALTER TABLE _migrations ADD COLUMN checksum TEXT NOT NULL DEFAULT ''");
    }
    if (!outcome) {
        (void)connection.execute_batch("ROLLBACK");
        return outcome;
    }

    // The list stops at the first failure; what was applied before it is committed all the same.
    std::vector<std::string_view> applied;
    for (const Migration& migration : migration_list()) {
        auto ran = apply_locked(connection, migration.name, migration.sql);
        if (!ran) {
            outcome = std::unexpected(ran.error());
            break;
        }
        if (*ran) applied.push_back(migration.name);
    }
    // Some failures (a full disk, for one) make the engine give up the whole transaction.
    if (!in_transaction(connection)) return outcome;
    if (auto r = connection.execute_batch("COMMIT"); !r) {
        (void)connection.execute_batch("ROLLBACK");
        return r;
    }
    for (auto name : applied) log_applied(name);
    return outcome;
}

}  // namespace

DbResult<void> run_migrations(Connection& connection) {
    TRY_ASSIGN(foreign_keys, connection.query_value<bool>("PRAGMA foreign_keys"));
    if (!foreign_keys) return migrate(connection);

    // Scripts rebuild parent tables by drop and rename; with enforcement on, the drop would
    // cascade into the rows that refer to them. The setting cannot change inside a transaction,
    // so it is switched around the whole run.
    TRY(connection.execute_batch("PRAGMA foreign_keys=OFF;"));
    auto outcome = migrate(connection);
    TRY(connection.execute_batch("PRAGMA foreign_keys=ON;"));
    return outcome;
}

DbResult<void> apply_migration_list(Connection& connection) {
    for (const Migration& migration : migration_list()) {
        TRY(apply_migration(connection, migration.name, migration.sql));
    }
    return {};
}

DbResult<void> apply_migration(Connection& connection, std::string_view name, std::string_view sql) {
    // A recorded migration is only compared: no lock is needed for that.
    const std::string checksum = script_checksum(sql);
    TRY_ASSIGN(recorded, check_recorded(connection, name, sql, checksum));
    if (recorded) return {};

    // Another process may apply it first; apply_locked looks again once the lock is held.
    TRY(connection.execute_batch("BEGIN IMMEDIATE"));
    auto ran = apply_locked(connection, name, sql);
    if (!ran) {
        if (in_transaction(connection)) (void)connection.execute_batch("ROLLBACK");
        return std::unexpected(ran.error());
    }
    // A failed COMMIT leaves the transaction open; the caller gives up and closing the
    // connection discards it.
    TRY(connection.execute_batch("COMMIT"));
    if (*ran) log_applied(name);
    return {};
}

}  // namespace orvane_lib::db::migrations
