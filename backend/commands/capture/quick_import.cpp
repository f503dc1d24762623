/*
 * Shows the quick-import window and sends it a numbered link-open event, or leaves the request
 * pending in CaptureState while the page is not ready.
 */
#include "backend/commands/capture/quick_import.hpp"

#include "backend/commands/capture/capture_state.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/records/services.hpp"

namespace orvane_lib::commands::capture {

void open_link_input(desktop::App& app) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    app.runtime().show_window("quick-import");
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(state->delivery_mutex);
        if (!state->quick_import_ready) {
            // A flag, not a count: several requests made before readiness leave one pending open.
            state->pending_link_open = true;
            return;
        }
        // The number is taken under the lock; the event goes out after its release.
        seq = ++state->delivery_seq;
    }
    app.emit_to("quick-import", "quick-import://link-open",
                records::json::to_json(records::QuickImportRelayoutPayload{seq}));
}

}  // namespace orvane_lib::commands::capture
