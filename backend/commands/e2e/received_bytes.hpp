// A hook for the end-to-end driver, managed only when the program runs under automation: the
// length and SHA-256 of the bytes the last command call carried (its raw body, or each argument
// sent as byte values), so a driver can prove that bytes cross the host unchanged.
#pragma once

#include <mutex>
#include <string>

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::e2e {

class ReceivedBytes {
public:
    // Keeps what `call` carried, when it carried bytes at all; runs on the call's own pool, so
    // hashing a large body never holds up the main loop.
    void record(const CommandCall& call);
    // {"command":…,"bytes":[{"argument":…,"length":…,"sha256":…}]} of the last call with bytes
    // ("argument" is empty for a raw body), or null.
    std::string last() const;

private:
    mutable std::mutex mutex_;
    std::string last_ = "null";
};

// The hook's command name; it is not in the command table, and without the state it is unknown.
inline constexpr std::string_view kReceivedBytesCommand = "e2e_received_bytes";
CommandResult e2e_received_bytes(CommandCall& call);

}  // namespace orvane_lib::commands::e2e
