// The application's announcements of its own writes into watched folders, so the scan watcher
// does not report them back as outside changes. The file-system layer makes them: a running
// watcher installs suppress_scan_events as its write announcer (platform/write_announcer.hpp).
// Each announcement suppresses its paths for its own 1.5 seconds, alongside earlier ones still
// running; paths are kept and compared in one canonical form, so an announcement matches the
// changes reported below it whichever way either side spelled the path. The last component of a
// path is an entry of its own and is never resolved for that form: a link the application makes,
// switches or removes is reported under its own place, wherever it points (or pointed) to.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane_lib::watcher {

using SuppressionClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kSuppressionWindow{1500};

// The canonical form of a path that may not exist yet: its deepest existing ancestor resolved
// (links followed), joined with the components below it as given. A relative path is taken from
// the current folder first.
std::filesystem::path canonical_watch_path(const std::filesystem::path& path);

// Where the entry itself stands: the canonical_watch_path of its parent folder joined with its
// own name, so a link at the end is not followed.
std::filesystem::path entry_watch_path(const std::filesystem::path& path);

// The process-wide set of suppressed paths, each with its own deadline.
class ScanSuppression {
public:
    struct Entry {
        std::filesystem::path path;    // entry_watch_path form: the entry and what lies below it
        std::filesystem::path target;  // canonical_watch_path form: below it when it is a link to a folder
        SuppressionClock::time_point deadline;
    };

    // Adds the paths until now + kSuppressionWindow; entries that ran out are dropped.
    void announce(const std::vector<std::filesystem::path>& paths, SuppressionClock::time_point now);
    // True when an announcement still running at `now` covers `changed` (the path itself or a
    // folder above it, whole components compared).
    bool covers(const std::filesystem::path& changed, SuppressionClock::time_point now) const;
    // The latest deadline still ahead of `now`, if any.
    std::optional<SuppressionClock::time_point> active_until(SuppressionClock::time_point now) const;

private:
    // A copy of thousands of files announces each of them: entries are found by their path (and
    // a change by its folders above it), never by a walk over every entry.
    void drop_expired(SuppressionClock::time_point now);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;                           // by path
    std::unordered_map<std::string, SuppressionClock::time_point> by_target_;  // deadline by target
    std::optional<SuppressionClock::time_point> latest_;
    SuppressionClock::time_point next_sweep_{};
};

// The one slot every writer announces into and the watcher reads; created on first use.
ScanSuppression& scan_suppression();

// Announces that the application is about to create, replace or remove what stands at `paths`.
// An empty list does nothing. Never fails.
void suppress_scan_events(const std::vector<std::filesystem::path>& paths);

// The watcher's filter for one reported change: the change itself when no announcement is
// running; nothing when one covers it; otherwise nothing, and the change is kept in `held_back`
// (replacing an earlier one) to be reported after the suppressions run out.
std::optional<std::string> filter_suppressed_scan_path(const std::string& changed,
                                                       std::optional<std::string>& held_back,
                                                       SuppressionClock::time_point now = SuppressionClock::now());
// The same against a given slot.
std::optional<std::string> filter_suppressed_scan_path(const ScanSuppression& slot, const std::string& changed,
                                                       std::optional<std::string>& held_back,
                                                       SuppressionClock::time_point now);

// Returns once every announcement running on entry has run out (one sleep, after the lock is
// released).
void wait_for_scan_suppression_end();

}  // namespace orvane_lib::watcher
