// The client and request event logs: one compact JSON line per event in the diagnostics folder,
// with one older generation (".1") taken over once a file reaches 1 MiB.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/records/json/value.hpp"

namespace orvane_lib::app_services {

inline constexpr std::string_view kClientEventsFile = "errors.jsonl";
inline constexpr std::string_view kRequestEventsFile = "requests.jsonl";
inline constexpr std::uint64_t kEventLogRotateBytes = 1048576;
inline constexpr std::string_view kEventLogLockPoisoned = "诊断日志写入锁被污染";

// The diagnostics folder of the app data folder, created with its missing parents.
std::expected<std::filesystem::path, std::string> create_diagnostics_dir();

// Appends `event` (compact, keys sorted, UTF-8 as is, LF) to `file_name` in the diagnostics
// folder, rotating the file first when it already holds the threshold or more. All appends of the
// process are serialised by one lock.
std::expected<void, std::string> append_diagnostics_event(std::string_view file_name,
                                                          const records::json::Value& event);

}  // namespace orvane_lib::app_services
