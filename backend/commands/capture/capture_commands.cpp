#include "backend/commands/capture/capture_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "backend/capture/quick_import.hpp"
#include "backend/capture/shortcuts.hpp"
#include "backend/capture/text_recognition.hpp"

namespace orvane_lib::commands::capture {

namespace engine = ::orvane_lib::capture;

CommandResult capture_shortcut_status(CommandCall& call) {
    return answer_json(engine::shortcut_status(call.app(), engine::Feature::Capture));
}

CommandResult link_shortcut_status(CommandCall& call) {
    return answer_json(engine::shortcut_status(call.app(), engine::Feature::Link));
}

CommandResult ocr_extract_text(CommandCall& call) {
    if (!call.payload().is_raw())
        return std::unexpected(std::string("ocr_extract_text 需要 raw 字节体（Uint8Array），而不是 JSON 参数"));
    if (call.payload().raw().empty()) return std::unexpected(std::string("ocr 图片为空"));
    TRY_ASSIGN(result, engine::recognize_text(call.app(), call.payload().raw()));
    return answer_json(result);
}

CommandResult quick_import_close(CommandCall& call) {
    TRY_ASSIGN(only_if_unfocused, call.arg<std::optional<bool>>("onlyIfUnfocused"));
    engine::quick_import_close(call.app(), only_if_unfocused.value_or(false));
    return answer_null();
}

CommandResult quick_import_delivery_ack(CommandCall& call) {
    TRY_ASSIGN(seq, call.arg<std::uint64_t>("seq"));
    engine::quick_import_delivery_ack(call.app(), seq);
    return answer_null();
}

CommandResult quick_import_ready(CommandCall& call) {
    engine::quick_import_ready(call.app());
    return answer_null();
}

CommandResult quick_import_relayout(CommandCall& call) {
    TRY_ASSIGN(height, call.arg<double>("height"));
    TRY_ASSIGN(seq, call.arg<std::optional<std::uint64_t>>("seq"));
    engine::quick_import_relayout(call.app(), height, seq);
    return answer_null();
}

CommandResult quick_link_expand(CommandCall& call) {
    TRY_ASSIGN(pinned, call.arg<bool>("pinned"));
    engine::quick_link_expand(call.app(), pinned);
    return answer_null();
}

namespace {

CommandResult set_shortcut(CommandCall& call, engine::Feature feature) {
    TRY_ASSIGN(shortcut, call.arg<std::optional<std::string>>("shortcut"));
    TRY(engine::set_feature_shortcut(call.app(), feature, shortcut));
    return answer_null();
}

}  // namespace

CommandResult set_capture_shortcut(CommandCall& call) { return set_shortcut(call, engine::Feature::Capture); }

CommandResult set_link_shortcut(CommandCall& call) { return set_shortcut(call, engine::Feature::Link); }

CommandResult take_feature_usage_trigger(CommandCall& call) {
    TRY_ASSIGN(feature, call.arg<std::string>("feature"));
    auto taken = engine::take_feature_usage_trigger(call.app(), feature);
    if (!taken) return answer_null();
    return answer_json(*taken);
}

}  // namespace orvane_lib::commands::capture
