// Deliveries to the quick-import window: requests wait until the window reported ready.
#pragma once

#include "desktop/app.hpp"

namespace orvane_lib::commands::capture {

// Sends "quick-import://link-open" to the quick-import window, or queues it until that window is
// ready. Never fails.
void open_link_input(desktop::App& app);

}  // namespace orvane_lib::commands::capture
