// A plugin whose commands stand in a table of names and handlers, in the shape of the
// application's command table. A name missing from the table is answered as not supported.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/app.hpp"

namespace desktop {

// "plugin:{plugin}|{command} is not supported on this platform"
std::string plugin_command_unsupported(std::string_view plugin, std::string_view command);

// The arguments of a plugin call: its JSON payload, or an empty object for a bytes payload.
const Json& plugin_arguments(const Invocation& invocation);

// `Context` is what the plugin's handlers share (the host, for the host's own plugins).
template <class Context>
struct PluginCommand {
    std::string_view name;
    void (*handler)(Context& context, App& app, Invocation& invocation);
};

template <class Context>
class TablePlugin final : public Plugin {
public:
    TablePlugin(std::string name, Context context, std::span<const PluginCommand<Context>> commands)
        : name_(std::move(name)), context_(std::move(context)), commands_(commands) {}

    std::string name() const override { return name_; }
    bool handle(App& app, const std::string& command, Invocation& invocation) override {
        for (const auto& entry : commands_) {
            if (entry.name == command) {
                entry.handler(context_, app, invocation);
                return true;
            }
        }
        invocation.reply.reject_text(plugin_command_unsupported(name_, command));
        return true;
    }

private:
    std::string name_;
    Context context_;
    std::span<const PluginCommand<Context>> commands_;
};

template <class Context>
std::shared_ptr<Plugin> make_table_plugin(std::string name, Context context,
                                          std::span<const PluginCommand<Context>> commands) {
    return std::make_shared<TablePlugin<Context>>(std::move(name), std::move(context), commands);
}

}  // namespace desktop
