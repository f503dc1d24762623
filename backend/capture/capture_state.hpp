// The state of the quick-import window (registered by the builder, empty at start): the newest
// delivery and where to place it, deliveries waiting for the page, acknowledgements, the
// captures, and the two feature shortcuts with how each feature was last started.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace orvane_lib::capture {

struct AnchorPoint {
    double x = 0, y = 0;  // physical screen pixels
    bool operator==(const AnchorPoint&) const = default;
};

struct PendingQuickImport {
    enum class Kind { LinkOpen, CaptureCompleted } kind = Kind::LinkOpen;
    std::optional<AnchorPoint> anchor;
};

struct ShortcutSlot {
    std::mutex mutex;
    std::optional<std::string> current;  // registered with the plugin now
    std::optional<std::string> error;    // why the last registration failed
};

enum class Feature { Capture, Link };
enum class TriggerSource { Shortcut, Tray };

struct FeatureTrigger {
    TriggerSource source = TriggerSource::Tray;
    std::chrono::steady_clock::time_point time;
};

struct CaptureState {
    struct Delivery {
        std::uint64_t seq = 0;
        std::optional<AnchorPoint> anchor;
        // The newest delivery the page closed itself; a show still pending for it is dropped, so
        // a page that gives up before the window appears keeps it hidden.
        std::uint64_t closed_seq = 0;
    };
    std::mutex delivery_mutex;
    Delivery delivery;

    struct Relayout {
        std::uint64_t seq = 0;
        double height = 0;
    };
    std::mutex relayout_mutex;
    Relayout relayout;

    std::mutex acked_mutex;
    std::set<std::uint64_t> acked;
    std::mutex ack_wait_mutex;  // held by waiters; acked_mutex is taken inside it
    std::condition_variable ack_arrived;

    // Makes the last "still the newest delivery?" check and its window changes one step, and
    // keeps the page's relayout out of that step.
    std::mutex show_lock;

    std::atomic<std::uint64_t> capture_seq{0};

    std::mutex pending_mutex;
    std::deque<PendingQuickImport> pending;

    ShortcutSlot capture_shortcut;
    ShortcutSlot link_shortcut;

    std::mutex triggers_mutex;
    std::optional<FeatureTrigger> capture_trigger;
    std::optional<FeatureTrigger> link_trigger;

    std::atomic<bool> ready{false};

    // How long a capture waits for a new clipboard image, and how often it looks. Tests shorten
    // the wait; the program keeps these.
    std::chrono::milliseconds capture_timeout{45'000};
    std::chrono::milliseconds capture_poll{300};
    std::chrono::milliseconds ack_timeout{500};
};

}  // namespace orvane_lib::capture
