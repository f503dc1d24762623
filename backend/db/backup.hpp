// The copy of the database written before the schema migrations run, into `db-backups` beside
// the database file: at most one per 20 hours, the three newest kept. A failure never stops the
// start; it comes back as a text for the caller to log.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"

namespace orvane_lib::db {

inline constexpr std::string_view kBackupFolderName = "db-backups";
inline constexpr std::string_view kBackupPrefix = "orvane-pre-migration-";
inline constexpr std::string_view kBackupSuffix = ".db";
inline constexpr std::string_view kBackupTempSuffix = ".db.tmp";
inline constexpr std::uint64_t kBackupMinAgeSeconds = 72000;
inline constexpr std::size_t kBackupsKept = 3;

// The path of the backup written, nothing when none was needed, or why it was skipped.
using BackupOutcome = std::expected<std::optional<std::filesystem::path>, std::string>;

BackupOutcome backup_before_migration(Connection& connection, const std::filesystem::path& database_path);
// The same with the clock given, so that the age rules can be exercised at exact times.
BackupOutcome backup_before_migration(Connection& connection, const std::filesystem::path& database_path,
                                      std::chrono::system_clock::time_point now);

}  // namespace orvane_lib::db
