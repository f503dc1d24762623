/*
 * Ties the runtime, the plugins and the hooks into one application and routes each command call to
 * whoever answers it. invoke sends names starting with `plugin:` to invoke_plugin and the rest to
 * the invoke handler; a command's work can go through run_command, which picks the main thread or
 * a pool. Both routes run inside guarded, so a throw becomes a rejection. Builder::build comes
 * before run_setup, because it runs the registered manage callbacks on the new application.
 */
#include "desktop/app.hpp"

#include <exception>

#include <fmt/format.h>

#include "desktop/logging.hpp"
#include "desktop/utf8.hpp"

namespace desktop {

std::string state_not_managed(std::string_view key, std::string_view command) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", key,
        command);
}

std::string command_not_found(std::string_view command) { return fmt::format("Command {} not found", command); }

std::string command_failed(std::string_view command, std::string_view reason) {
    return fmt::format("command {} failed: {}", command, reason);
}

namespace {

// Whatever `work` throws ends as the call's rejection and one log line; an answer given before
// the throw stands.
template <class Work>
void guarded(const std::string& name, ReplyHandle& reply, Work&& work) {
    // Declared outside the try because the text is copied from the exception, which is gone once
    // its catch block ends.
    std::string reason;
    try {
        work();
        return;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "an exception of unknown type";
    }
    log::target("desktop::invoke")->error("command {} failed: {}", name, reason);
    // If the work had already answered, this has no effect and the log line is the only trace of
    // the throw.
    reply.reject_text(command_failed(name, reason));
}

}  // namespace

App::App(Runtime& runtime, std::vector<std::shared_ptr<Plugin>> plugins, SetupHook setup, WindowEventHook window_hook,
         InvokeHandler invoke_handler, RunEventHook run_hook, PluginAccessHook plugin_access)
    : runtime_(runtime),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      window_hook_(std::move(window_hook)),
      invoke_handler_(std::move(invoke_handler)),
      run_hook_(std::move(run_hook)),
      plugin_access_(std::move(plugin_access)) {}

// Plugins are set up in list order and the application's own hook comes last, so it can count on
// them. The first failure ends the setup: later plugins and the hook are not run, and plugins
// already set up are not undone here.
std::expected<void, std::string> App::run_setup() {
    for (auto& plugin : plugins_) {
        if (auto r = plugin->setup(*this); !r)
            return std::unexpected(fmt::format("plugin {}: {}", plugin->name(), r.error()));
    }
    if (setup_) return setup_(*this);
    return {};
}

void App::invoke(Invocation invocation) {
    // Names arrive from a URL path or a command line as bytes; every text made from them below
    // (rejections, log lines) must be text.
    if (!is_valid_utf8(invocation.command)) invocation.command = to_valid_utf8(invocation.command);
    // Name and reply are copied because the invocation may be moved into the handler, while both
    // are still needed afterwards to reject the call. The copied handle shares its answered flag
    // with the original.
    const std::string name = invocation.command;
    auto reply = invocation.reply;
    guarded(name, reply, [&] {
        if (name.starts_with("plugin:")) {
            invoke_plugin(invocation);
            return;
        }
        // False from the handler means it does not know the command; without a handler, the answer
        // is the same "not found".
        if (!invoke_handler_ || !invoke_handler_(*this, std::move(invocation)))
            reply.reject_text(command_not_found(name));
    });
}

void App::invoke_plugin(Invocation& invocation) {
    // Asked before the payload is converted or a plugin sees the call; a refusal goes back with
    // the hook's own text.
    if (plugin_access_) {
        if (auto allowed = plugin_access_(invocation.command, invocation.window_label); !allowed) {
            invocation.reply.reject_text(std::move(allowed.error()));
            return;
        }
    }
    // Plugins walk their arguments as plain JSON (and pass some on to pages as they are).
    if (!invocation.payload.is_raw()) expand_byte_arrays(std::get<Json>(invocation.payload.body));
    static constexpr std::string_view kPluginPrefix = "plugin:";
    // The caller has already checked the prefix. For example, `plugin:store|get` leaves
    // `store|get`, which splits into plugin `store` and command `get`; without a bar the call ends
    // as not found.
    auto rest = std::string_view(invocation.command).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
        std::string plugin_name(rest.substr(0, bar));
        std::string command(rest.substr(bar + 1));
        for (auto& plugin : plugins_) {
            // A plugin that returns false has not taken the command, so the search goes on. The
            // final rejection names the full command, prefix included.
            if (plugin->name() == plugin_name && plugin->handle(*this, command, invocation)) return;
        }
    }
    invocation.reply.reject_text(command_not_found(invocation.command));
}

void App::run_command(Pool pool, std::string name, ReplyHandle reply, std::function<void()> work) {
    // The task owns everything it uses, since it may run after run_command has returned. It is
    // mutable because guarded takes the reply by non-const reference.
    auto task = [name = std::move(name), reply = std::move(reply), work = std::move(work)]() mutable {
        guarded(name, reply, work);
    };
    switch (pool) {
        case Pool::Main: task(); return;
        case Pool::Worker: tasks_.spawn(std::move(task)); return;
        case Pool::Blocking: tasks_.spawn_blocking(std::move(task)); return;
    }
}

void App::window_event(WindowEvent& event) {
    if (window_hook_) window_hook_(*this, event);
}

void App::run_event(RunEvent event) {
    if (run_hook_) run_hook_(*this, event);
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(Runtime& runtime) {
    // Moves the plugins and hooks out of the builder, so a builder is good for one application.
    auto app = std::make_unique<App>(runtime, std::move(plugins_), std::move(setup_), std::move(window_hook_),
                                     std::move(invoke_handler_), std::move(run_hook_), std::move(plugin_access_));
    for (auto& manage : managed_) manage(*app);
    return app;
}

}  // namespace desktop
