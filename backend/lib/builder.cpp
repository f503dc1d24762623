#include "backend/lib/builder.hpp"

#include <memory>

#include "backend/app_services/update/update_install.hpp"
#include "backend/app_services/update/update_launch_record.hpp"
#include "backend/capture/capture_state.hpp"
#include "backend/commands/e2e/received_bytes.hpp"
#include "backend/commands/shell/runtime_bundle.hpp"
#include "backend/context/access_control.hpp"
#include "backend/lib/dispatch.hpp"
#include "backend/lib/setup.hpp"
#include "backend/lib/windows.hpp"
#include "backend/platform/environment.hpp"
#include "backend/watcher/scan_watcher_state.hpp"

namespace orvane_lib::lib {

desktop::Builder make_builder(std::vector<std::shared_ptr<desktop::Plugin>> plugins, bool automation) {
    desktop::Builder builder;
    if (automation) builder.manage(std::make_shared<commands::e2e::ReceivedBytes>());
    builder.manage(std::make_shared<watcher::ScanWatcherState>());
    auto launcher = std::make_shared<app_services::UpdateLauncherState>();
    // Under automation the end-to-end suite may stand a file of its own in for the running AppImage.
    if (automation) launcher->launcher = app_services::recording_update_launcher(platform::environment_value);
    if (!launcher->launcher)
        launcher->launcher = std::make_shared<app_services::UpdateLauncher>(
            commands::shell::runtime_bundle_info().installer);
    builder.manage(launcher);
    // The capture state is registered right before the log plugin, the last framework plugin.
    bool capture_registered = false;
    for (auto& plugin : plugins) {
        if (plugin->name() == "log" && !capture_registered) {
            builder.manage(std::make_shared<capture::CaptureState>());
            capture_registered = true;
        }
        builder.plugin(std::move(plugin));
    }
    if (!capture_registered) builder.manage(std::make_shared<capture::CaptureState>());
    builder.setup(setup_app).on_window_event(handle_window_event).invoke_handler(handle_app_invoke);
    // Calls reach the host only from the application's own pages, so every caller is local.
    builder.plugin_access([](std::string_view command, std::string_view window_label) {
        return context::authorize_plugin_command(command, window_label, true);
    });
    return builder;
}

}  // namespace orvane_lib::lib
