#include "desktop/app.hpp"

#include <fmt/format.h>

#include "desktop/logging.hpp"

namespace desktop {

std::string state_not_managed(std::string_view key, std::string_view command) {
    return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                       key, command);
}

std::string command_not_found(std::string_view command) { return fmt::format("Command {} not found", command); }

App::App(Runtime& runtime, std::vector<std::shared_ptr<Plugin>> plugins, SetupHook setup, WindowEventHook window_hook,
         InvokeHandler invoke_handler, RunEventHook run_hook)
    : runtime_(runtime),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      window_hook_(std::move(window_hook)),
      invoke_handler_(std::move(invoke_handler)),
      run_hook_(std::move(run_hook)) {}

std::expected<void, std::string> App::run_setup() {
    for (auto& plugin : plugins_) {
        if (auto r = plugin->setup(*this); !r) return std::unexpected(fmt::format("plugin {}: {}", plugin->name(), r.error()));
    }
    if (setup_) return setup_(*this);
    return {};
}

void App::invoke(Invocation invocation) {
    static constexpr std::string_view kPluginPrefix = "plugin:";
    if (invocation.command.starts_with(kPluginPrefix)) {
        auto rest = std::string_view(invocation.command).substr(kPluginPrefix.size());
        auto bar = rest.find('|');
        if (bar != std::string_view::npos) {
            std::string plugin_name(rest.substr(0, bar));
            std::string command(rest.substr(bar + 1));
            for (auto& plugin : plugins_) {
                if (plugin->name() == plugin_name && plugin->handle(*this, command, invocation)) return;
            }
        }
        invocation.reply.reject_text(command_not_found(invocation.command));
        return;
    }
    std::string name = invocation.command;
    auto reply = invocation.reply;
    if (!invoke_handler_ || !invoke_handler_(*this, std::move(invocation))) reply.reject_text(command_not_found(name));
}

void App::window_event(WindowEvent& event) {
    if (window_hook_) window_hook_(*this, event);
}

void App::run_event(RunEvent event) {
    if (run_hook_) run_hook_(*this, event);
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(Runtime& runtime) {
    auto app = std::make_unique<App>(runtime, std::move(plugins_), std::move(setup_), std::move(window_hook_),
                                     std::move(invoke_handler_), std::move(run_hook_));
    for (auto& manage : managed_) manage(*app);
    return app;
}

}  // namespace desktop
