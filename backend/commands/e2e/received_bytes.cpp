/*
 * Fingerprints the bytes a command call carried, keeps the resulting JSON text under a mutex, and
 * hands the latest one back as the hook's answer.
 */
#include "backend/commands/e2e/received_bytes.hpp"

#include <string_view>

#include "backend/platform/sha256.hpp"

namespace orvane_lib::commands::e2e {
namespace {

records::json::Value digest(std::string_view argument, const std::vector<std::uint8_t>& bytes) {
    // A view over the same bytes, with no copy; the explicit length keeps zero bytes inside the
    // hashed range.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {{"argument", argument}, {"length", bytes.size()}, {"sha256", platform::sha256_hex(text)}};
}

}  // namespace

void ReceivedBytes::record(const CommandCall& call) {
    const auto& payload = call.payload();
    auto bytes = records::json::Value::array();
    if (payload.is_raw()) {
        bytes.push_back(digest("", payload.raw()));
    } else if (payload.json().is_object()) {
        for (const auto& [key, value] : payload.json().items())
            if (value.is_binary()) bytes.push_back(digest(key, value.get_binary()));
    }
    // A call without bytes leaves the earlier record in place.
    if (bytes.empty()) return;
    // Built before locking, so a reader waits only for the move.
    auto text = records::json::to_json(records::json::Value{{"command", call.name()}, {"bytes", std::move(bytes)}});
    std::lock_guard lock(mutex_);
    last_ = std::move(text);
}

std::string ReceivedBytes::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

CommandResult e2e_received_bytes(CommandCall& call) {
    TRY_ASSIGN(received, call.state<ReceivedBytes>("received"));
    // Already JSON text, hence CommandResult; a Reply<std::string> would be encoded a second time.
    return received->last();
}

}  // namespace orvane_lib::commands::e2e
