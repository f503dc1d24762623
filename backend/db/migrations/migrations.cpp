#include "backend/db/migrations/migrations.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "backend/platform/sha256.hpp"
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
    auto stmt = connection.prepare("PRAGMA table_info(_migrations)");
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return false;
        auto name = stmt->get<std::string>(1);
        if (!name) return std::unexpected(name.error());
        if (*name == "checksum") return true;
    }
}

}  // namespace

std::string script_checksum(std::string_view sql) { return platform::sha256_hex(with_lf_line_ends(sql)); }

std::string crlf_checksum(std::string_view sql) {
    return platform::sha256_hex(with_crlf_line_ends(with_lf_line_ends(sql)));
}

DbResult<void> run_migrations(Connection& connection) {
    if (auto r = connection.execute_batch(kCreateMigrationsTable); !r) return r;
    // Databases from before checksums were recorded: their rows get '' and count as applied.
    auto has_checksum = has_checksum_column(connection);
    if (!has_checksum) return std::unexpected(has_checksum.error());
    if (!*has_checksum) {
        if (auto r = connection.execute_batch("ALTER TABLE _migrations ADD COLUMN checksum TEXT NOT NULL DEFAULT ''"); !r)
            return r;
    }

    auto foreign_keys = connection.query_value<bool>("PRAGMA foreign_keys");
    if (!foreign_keys) return std::unexpected(foreign_keys.error());
    if (!*foreign_keys) return apply_migration_list(connection);

    // Scripts rebuild parent tables by drop and rename; with enforcement on, the drop would
    // cascade into the rows that refer to them.
    if (auto r = connection.execute_batch("PRAGMA foreign_keys=OFF;"); !r) return r;
    auto outcome = apply_migration_list(connection);
    if (auto r = connection.execute_batch("PRAGMA foreign_keys=ON;"); !r) return r;
    return outcome;
}

DbResult<void> apply_migration_list(Connection& connection) {
    for (const Migration& migration : migration_list()) {
        if (auto r = apply_migration(connection, migration.name, migration.sql); !r) return r;
    }
    return {};
}

DbResult<void> apply_migration(Connection& connection, std::string_view name, std::string_view sql) {
    const std::string checksum = script_checksum(sql);

    auto recorded = connection.query_optional_value<std::int64_t>("SELECT 1 FROM _migrations WHERE name = ?1", name);
    if (!recorded) return std::unexpected(recorded.error());
    if (*recorded) {
        auto stored = connection.query_value<std::string>("SELECT checksum FROM _migrations WHERE name = ?1", name);
        if (!stored) return std::unexpected(stored.error());
        // An empty checksum was written before checksums existed; it is trusted and left empty.
        if (*stored == checksum || *stored == crlf_checksum(sql) || stored->empty()) return {};
        return db_error(DatabaseError::sqlite(
            kConstraintCode, fmt::format("migration {} checksum mismatch: 迁移文件内容与已应用版本不一致", name)));
    }

    if (auto r = connection.execute_batch("BEGIN"); !r) return r;
    auto applied = connection.execute_batch(sql);
    if (applied) {
        auto inserted = connection.execute("INSERT INTO _migrations (name, checksum) VALUES (?1, ?2)", name, checksum);
        if (!inserted) applied = std::unexpected(inserted.error());
    }
    if (!applied) {
        (void)connection.execute_batch("ROLLBACK");
        return applied;
    }
    // A failed COMMIT leaves the transaction open; the caller gives up and closing the
    // connection discards it.
    if (auto r = connection.execute_batch("COMMIT"); !r) return r;
    desktop::log::target("orvane_lib::db::migrations")->info("Applied migration: {}", name);
    return {};
}

}  // namespace orvane_lib::db::migrations
