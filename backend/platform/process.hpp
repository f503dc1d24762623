// Starting other programs: always an argument vector (never a shell). Programs the application
// does not wait for are started detached; programs whose output it needs run captured, under a
// time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace orvane_lib::platform {

// Starts argv[0] with the given arguments, detached. Fails with the operating system's text when
// the program cannot be started (not found, not executable).
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// Starts a launcher (a program that hands the work to another one and ends, such as `gio open`)
// with argv[0] looked up in PATH, and waits up to `wait` for it to end. Fails with the operating
// system's text when it cannot be started, and with what it wrote to its standard error when it
// ends unsuccessfully. One still running at the limit is left to run (and reaped once it ends).
std::expected<void, std::string> run_launcher(const std::vector<std::string>& argv, std::chrono::milliseconds wait);

struct CapturedRun {
    std::string out;               // standard output, its first `keep` bytes
    std::string err;               // standard error, likewise
    std::optional<int> exit_code;  // absent when a signal ended it
    bool timed_out = false;        // still running at the limit: killed with everything it started
};

// Runs argv[0] (a path: PATH is not searched) with empty input and waits at most `timeout`.
// The child gets its own process group, default signal handling and none of our descriptors but
// its three standard ones. Output past `keep` bytes is read and dropped, so a talkative child
// never blocks on a full pipe or dies of SIGPIPE; we only read, so no SIGPIPE can reach us.
// Once the child has ended, only what it already wrote is collected: something it left running
// may hold the pipes open much longer. Fails with the operating system's text when the program
// cannot be started.
std::expected<CapturedRun, std::string> run_captured(const std::vector<std::string>& argv,
                                                     std::chrono::milliseconds timeout, std::size_t keep = 1024 * 1024);

}  // namespace orvane_lib::platform
