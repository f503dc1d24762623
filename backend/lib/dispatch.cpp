#include "backend/lib/dispatch.hpp"

#include <memory>

#include <fmt/format.h>

#include "backend/lib/command_table.hpp"

namespace orvane_lib::lib {

bool handle_app_invoke(desktop::App& app, desktop::Invocation&& invocation) {
    const CommandEntry* entry = find_command(invocation.command);
    if (!entry) return false;
    run_command(app, *entry, std::move(invocation));
    return true;
}

void run_command(desktop::App& app, const CommandEntry& entry, desktop::Invocation&& invocation) {
    auto reply = invocation.reply;
    auto call = std::make_shared<CommandCall>(app, std::move(invocation));
    std::string name = call->name();
    app.run_command(entry.pool, std::move(name), std::move(reply),
                    [handler = entry.handler, call] { call->answer(handler(*call)); });
}

}  // namespace orvane_lib::lib
