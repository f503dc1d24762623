// The active scan-source watchers (argument key `state` of configure_scan_watcher).
#pragma once

#include <cstdint>
#include <mutex>

namespace orvane_lib::watcher {

struct ScanWatcherState {
    std::mutex mutex;
    std::uint64_t generation = 0;
};

}  // namespace orvane_lib::watcher
