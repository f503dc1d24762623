// The set-up hook: runs once on the main thread when the event loop is ready, before any window,
// tray or command event, and prepares what the commands need.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "desktop/app.hpp"

namespace orvane_lib::lib {

std::expected<void, std::string> setup_app(desktop::App& app);

// The text of the database-failure dialog; `error` is the database error as shown.
std::string database_failure_dialog_text(const std::string& error, const std::filesystem::path& backup_dir);

}  // namespace orvane_lib::lib
