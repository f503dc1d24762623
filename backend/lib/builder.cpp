#include "backend/lib/builder.hpp"

#include <memory>

#include "backend/commands/capture/capture_state.hpp"
#include "backend/commands/watcher/scan_watcher_state.hpp"
#include "backend/lib/dispatch.hpp"

namespace orvane_lib::lib {

desktop::Builder make_builder() {
    desktop::Builder builder;
    builder.manage(std::make_shared<commands::watcher::ScanWatcherState>())
        .manage(std::make_shared<commands::capture::CaptureState>())
        .invoke_handler(handle_app_invoke);
    return builder;
}

}  // namespace orvane_lib::lib
