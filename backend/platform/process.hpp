// Starting programs that the application does not wait for: always an argument vector (never a
// shell), looked up on PATH, and reaped so no zombie stays behind.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace orvane_lib::platform {

// Starts argv[0] with the given arguments, detached. Fails with the operating system's text when
// the program cannot be started (not found, not executable).
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

}  // namespace orvane_lib::platform
