#include "backend/lib/dispatch.hpp"

#include <memory>

#include <fmt/format.h>

#include "backend/lib/command_table.hpp"

namespace orvane_lib::lib {

bool handle_app_invoke(desktop::App& app, desktop::Invocation&& invocation) {
    const CommandEntry* entry = find_command(invocation.command);
    if (!entry) return false;
    if (entry->mode == RunMode::Main) {
        CommandCall call(app, std::move(invocation));
        call.answer(entry->handler(call));
        return true;
    }
    auto call = std::make_shared<CommandCall>(app, std::move(invocation));
    app.tasks().spawn([entry, call] { call->answer(entry->handler(*call)); });
    return true;
}

}  // namespace orvane_lib::lib
