// The application's per-user data folder: home of orvane.db, db-backups, the device file and the
// other small files of the application.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace orvane_lib::paths {

// The data folder for the application identifier ($XDG_DATA_HOME/com.orvane.desktop), or
// "failed to resolve app data dir: " and the cause.
std::expected<std::filesystem::path, std::string> resolve_app_data_dir();

}  // namespace orvane_lib::paths
