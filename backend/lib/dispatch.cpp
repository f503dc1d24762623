/*
 * Finds the entry for an invoked command and hands its handler to the framework on the entry's
 * pool, where the call is answered. One command outside the table is accepted only while its state
 * is managed.
 */
#include "backend/lib/dispatch.hpp"

#include <memory>

#include <fmt/format.h>

#include "backend/commands/e2e/received_bytes.hpp"
#include "backend/lib/command_table.hpp"

namespace orvane_lib::lib {

bool handle_app_invoke(desktop::App& app, desktop::Invocation&& invocation) {
    static constexpr CommandEntry kReceivedBytesEntry{commands::e2e::kReceivedBytesCommand, desktop::Pool::Main,
                                                      commands::e2e::e2e_received_bytes};
    const CommandEntry* entry = find_command(invocation.command);
    if (!entry && invocation.command == kReceivedBytesEntry.name && app.try_state<commands::e2e::ReceivedBytes>())
        entry = &kReceivedBytesEntry;
    // The invocation has not been moved from yet, so the caller still holds it whole.
    if (!entry) return false;
    run_command(app, *entry, std::move(invocation));
    return true;
}

void run_command(desktop::App& app, const CommandEntry& entry, desktop::Invocation&& invocation) {
    // Copied before the next line moves the invocation away.
    auto reply = invocation.reply;
    // Shared, so the call outlives this function until its task has answered.
    auto call = std::make_shared<CommandCall>(app, std::move(invocation));
    std::string name = call->name();
    app.run_command(entry.pool, std::move(name), std::move(reply),
                    [handler = entry.handler, call, received = app.try_state<commands::e2e::ReceivedBytes>()] {
                        // Recorded before the handler can consume the request.
                        if (received) received->record(*call);
                        call->answer(handler(*call));
                    });
}

}  // namespace orvane_lib::lib
