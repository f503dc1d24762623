// The scan watcher: which folders a skill scan looks at (the agents' skill folders, the library
// and the interesting folders of each project), change notifications for them, and a debouncer
// thread that turns a burst of changes into one "the scan sources changed" call after three quiet
// seconds, leaving out the application's own announced writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/adapters/scanner.hpp"
#include "backend/platform/change_watcher.hpp"
#include "backend/records/scan.hpp"
#include "backend/watcher/scan_suppression.hpp"

namespace orvane_lib::watcher {

inline constexpr std::chrono::seconds kScanQuietPeriod{3};

// Names beginning with this are the application's own hidden staging entries.
inline constexpr std::string_view kOwnStagingPrefix = ".orvane-";

struct ScanWatchRoot {
    std::filesystem::path path;
    bool recursive = false;

    bool operator==(const ScanWatchRoot&) const = default;
};

// The folders to watch, in order, each kept once by its canonical path (the first entry wins, so
// an agent's recursive folder beats a project's non-recursive one). `agents` in the order of
// detect_agents_sorted.
std::vector<ScanWatchRoot> collect_scan_watch_roots(const std::vector<records::AgentInstance>& agents,
                                                    const std::optional<std::filesystem::path>& library_root,
                                                    const std::vector<records::ScanSource>& sources,
                                                    const adapters::SkillManifestBuilder& manifest);

// Changed paths from the notification thread to the debouncer; closing it ends the debouncer.
class ScanEventQueue {
public:
    enum class Next { Path, QuietEnded, Closed };

    // False once closed.
    bool push(std::string path);
    void close();
    // The next path (into `out`), or QuietEnded when `until` passes first, or Closed.
    Next pop(std::string& out, std::optional<SuppressionClock::time_point> until);
    // Waits until `until` without taking paths; true when the queue was closed meanwhile.
    bool closed_before(SuppressionClock::time_point until);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> paths_;
    bool closed_ = false;
};

// The notification handler: sends the first path of the event that is neither an ignored file
// name nor inside one of the application's own staging entries; the empty text for an event
// without paths; nothing for an error.
void forward_scan_watch_event(ScanEventQueue& queue, const std::expected<platform::ChangeEvent, std::string>& event);

// The debouncer's state, on a clock the caller passes in.
class ScanDebouncer {
public:
    using Clock = SuppressionClock;

    explicit ScanDebouncer(const ScanSuppression& slot = scan_suppression()) : slot_(&slot) {}

    // A change arrived: it passes, is dropped or is held back, and the quiet period restarts.
    void receive(const std::string& path, Clock::time_point now);
    // When the current quiet period ends; none while nothing has arrived.
    std::optional<Clock::time_point> quiet_until() const;
    // A change that arrived during a suppression is waiting for the suppression to end.
    bool holds_back() const { return held_back_.has_value(); }
    // The quiet period (and any suppression) is over: the path to report, if any. The held-back
    // change wins over the pending one. Starts over.
    std::optional<std::string> finish();

private:
    const ScanSuppression* slot_;
    std::optional<std::string> pending_;
    std::optional<std::string> held_back_;
    std::optional<Clock::time_point> last_received_;
};

using ScanChangeEmitter = std::function<void(const std::string& path)>;

// The debouncer thread's body; returns as soon as the queue is closed, dropping what it holds.
void run_scan_watcher_debouncer(ScanEventQueue& queue, const ScanChangeEmitter& emit);

// One active watcher: its notifications and its debouncer thread.
class ScanWatcher {
public:
    // Registers each root in order; a root that cannot be registered is passed over. Errors are
    // the notification layer's texts from creating it.
    static std::expected<std::unique_ptr<ScanWatcher>, std::string> start(const std::vector<ScanWatchRoot>& roots,
                                                                          ScanChangeEmitter emit);
    // Stops the notifications, closes the queue and waits for the debouncer to end.
    ~ScanWatcher();
    ScanWatcher(const ScanWatcher&) = delete;
    ScanWatcher& operator=(const ScanWatcher&) = delete;

    std::size_t registered_roots() const { return registered_; }
    std::size_t kernel_watch_count() const { return notifications_->kernel_watch_count(); }

private:
    ScanWatcher() = default;

    std::shared_ptr<ScanEventQueue> queue_;
    std::unique_ptr<platform::ChangeWatcher> notifications_;
    std::thread debouncer_;
    std::size_t registered_ = 0;
};

}  // namespace orvane_lib::watcher
