#include "backend/db/backup.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"

namespace orvane_lib::db {
namespace {

namespace fs = std::filesystem;

// The seconds in a backup file's name, when the name is prefix + whole number + ".db".
std::optional<std::uint64_t> backup_seconds(std::string_view name) {
    if (name.size() <= kBackupPrefix.size() + kBackupSuffix.size()) return std::nullopt;
    if (!name.starts_with(kBackupPrefix) || !name.ends_with(kBackupSuffix)) return std::nullopt;
    std::string_view middle = name.substr(kBackupPrefix.size(),
                                          name.size() - kBackupPrefix.size() - kBackupSuffix.size());
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), value);
    if (ec != std::errc{} || end != middle.data() + middle.size()) return std::nullopt;
    return value;
}

// Deletes a file, never a folder; failures are of no consequence to the caller.
void remove_file_quietly(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) return;
    fs::remove(path, ec);
}

struct BackupFile {
    std::uint64_t seconds;
    fs::path path;
};

// Backups that count: named with a whole number of seconds that is not later than now. A name
// from the future (a clock that was set ahead) must neither suppress new backups for its whole
// lead nor push the real ones out, so it is left alone; so is any other name.
std::vector<BackupFile> dated_backups(const fs::path& folder, std::uint64_t now) {
    std::vector<BackupFile> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        auto seconds = backup_seconds(it->path().filename().native());
        if (seconds && *seconds <= now) found.push_back({*seconds, it->path()});
    }
    return found;
}

void prune(const fs::path& folder, std::uint64_t now, const fs::path& written) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().native();
        if (name.starts_with(kBackupPrefix) && name.ends_with(kBackupTempSuffix)) remove_file_quietly(it->path());
    }

    std::vector<BackupFile> others = dated_backups(folder, now);
    std::erase_if(others, [&](const BackupFile& b) { return b.path == written; });
    std::sort(others.begin(), others.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.seconds != b.seconds ? a.seconds < b.seconds : a.path < b.path;
    });
    const std::size_t keep = kBackupsKept - 1;  // the one just written is always among them
    for (std::size_t i = 0; i + keep < others.size(); ++i) remove_file_quietly(others[i].path);
}

}  // namespace

BackupOutcome backup_before_migration(Connection& connection, const fs::path& database_path) {
    return backup_before_migration(connection, database_path, std::chrono::system_clock::now());
}

BackupOutcome backup_before_migration(Connection& connection, const fs::path& database_path,
                                      std::chrono::system_clock::time_point now) {
    auto tables = connection.query_value<std::int64_t>(
        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
    if (!tables) return std::unexpected("读取数据库 schema 失败: " + tables.error().message);
    if (*tables == 0) return std::nullopt;  // a new database: nothing to lose

    if (database_path.empty() || !database_path.has_relative_path()) return std::unexpected("数据库路径没有父目录");
    const fs::path folder = database_path.parent_path() / kBackupFolderName;

    const auto since_epoch = now.time_since_epoch();
    if (since_epoch < decltype(since_epoch)::zero()) {
        auto behind = std::chrono::duration_cast<std::chrono::duration<double>>(-since_epoch).count();
        return std::unexpected(
            fmt::format("系统时间异常: clock is {:.3f} seconds before 1970-01-01 00:00:00 UTC", behind));
    }
    const auto seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());

    for (const BackupFile& backup : dated_backups(folder, seconds)) {
        if (seconds - backup.seconds < kBackupMinAgeSeconds) return std::nullopt;
    }

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected("创建备份目录失败: " + platform::os_error_text(ec));

    // Starts that run at the same moment each write a temporary copy of their own: with one
    // shared name, one start's clean-up could delete another's copy while a third was writing a
    // new one there, and the rename would then publish an unfinished file.
    const std::string stem = fmt::format("{}{}", kBackupPrefix, seconds);
    const fs::path temp_path = folder / (stem + "." + platform::new_uuid_text() + std::string(kBackupTempSuffix));
    const fs::path backup_path = folder / (stem + std::string(kBackupSuffix));

    std::string quoted;
    for (char c : temp_path.string()) {
        if (c == '\'') quoted.push_back('\'');
        quoted.push_back(c);
    }
    if (auto r = connection.execute_batch("VACUUM INTO '" + quoted + "'"); !r) {
        remove_file_quietly(temp_path);
        return std::unexpected("数据库快照失败: " + r.error().message);
    }

    fs::rename(temp_path, backup_path, ec);
    if (ec) {
        remove_file_quietly(temp_path);
        return std::unexpected("快照落盘失败: " + platform::os_error_text(ec));
    }

    prune(folder, seconds, backup_path);
    return backup_path;
}

}  // namespace orvane_lib::db
