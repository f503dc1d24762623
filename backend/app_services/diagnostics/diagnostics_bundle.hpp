// The diagnostics bundle: one zip holding a small manifest, the application's log files, the two
// event logs with their older generations and a README, everything redacted on its way in.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane_lib::app_services {

// Source files larger than this are left out of the bundle (a file of exactly this size is read).
inline constexpr std::uint64_t kBundleReadCap = 8388608;

// Writes the bundle to `save_path` (".zip" added when the file name has no extension) and gives
// the path written.
std::expected<std::string, std::string> export_diagnostics_bundle(std::string_view save_path);

// The manifest's time of export: RFC 3339 in UTC with "+00:00", the fraction given in 3, 6 or 9
// digits as needed, none when zero.
std::string rfc3339_utc(std::int64_t unix_seconds, std::uint32_t nanoseconds);

}  // namespace orvane_lib::app_services
