// The state of the quick capture window (registered by the builder, empty at start).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace orvane_lib::commands::capture {

struct CaptureState {
    std::mutex shortcuts_mutex;
    std::optional<std::string> capture_shortcut;
    std::optional<std::string> link_shortcut;
    std::optional<std::string> capture_shortcut_error;
    std::optional<std::string> link_shortcut_error;

    std::mutex delivery_mutex;
    std::uint64_t delivery_seq = 0;
    bool quick_import_ready = false;  // the window reported that its page can take deliveries
    bool pending_link_open = false;   // a link request waiting for that
};

}  // namespace orvane_lib::commands::capture
