#include "backend/commands/capture/capture_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane_lib::commands::capture {

constexpr std::string_view kImport = "skill import and capture";

CommandResult capture_shortcut_status(CommandCall& call) {
    return std::unexpected(not_available(call.name(), kImport));
}

CommandResult link_shortcut_status(CommandCall& call) { return std::unexpected(not_available(call.name(), kImport)); }

CommandResult ocr_extract_text(CommandCall& call) { return std::unexpected(not_available(call.name(), kImport)); }

CommandResult quick_import_close(CommandCall& call) {
    TRY_ASSIGN(only_if_unfocused, call.arg<std::optional<bool>>("onlyIfUnfocused"));
    return std::unexpected(not_available(call.name(), kImport));
}

CommandResult quick_import_delivery_ack(CommandCall& call) {
    TRY_ASSIGN(seq, call.arg<std::uint64_t>("seq"));
    return std::unexpected(not_available(call.name(), kImport));
}

CommandResult quick_import_ready(CommandCall& call) { return std::unexpected(not_available(call.name(), kImport)); }

CommandResult quick_import_relayout(CommandCall& call) {
    TRY_ASSIGN(height, call.arg<double>("height"));
    TRY_ASSIGN(seq, call.arg<std::optional<std::uint64_t>>("seq"));
    return std::unexpected(not_available(call.name(), kImport));
}

CommandResult quick_link_expand(CommandCall& call) {
    TRY_ASSIGN(pinned, call.arg<bool>("pinned"));
    return std::unexpected(not_available(call.name(), kImport));
}

// set_capture_shortcut and set_link_shortcut take the same inputs.
static CommandResult set_shortcut(CommandCall& call) {
    TRY_ASSIGN(shortcut, call.arg<std::optional<std::string>>("shortcut"));
    return std::unexpected(not_available(call.name(), kImport));
}

CommandResult set_capture_shortcut(CommandCall& call) { return set_shortcut(call); }

CommandResult set_link_shortcut(CommandCall& call) { return set_shortcut(call); }

CommandResult take_feature_usage_trigger(CommandCall& call) {
    TRY_ASSIGN(feature, call.arg<std::string>("feature"));
    return std::unexpected(not_available(call.name(), kImport));
}

}  // namespace orvane_lib::commands::capture
