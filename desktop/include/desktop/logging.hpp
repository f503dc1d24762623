// The logging facade: one set of sinks (console and a log file) shared by loggers named after the
// module path that writes (`orvane_lib::db`, `webview`, ...), at level Info by default.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace desktop::log {

struct Config {
    std::filesystem::path directory;  // empty: no log file
    std::string file_name = "Quillmere.log";
    bool console = true;  // standard error
    spdlog::level::level_enum level = spdlog::level::info;
};

// Replaces the sinks of every logger, existing and future. Before the first call, loggers write
// to standard error only.
void init(const Config& config);

// The logger of one target; created on first use.
std::shared_ptr<spdlog::logger> target(std::string_view name);

}  // namespace desktop::log
