/*
 * Forwards the quick capture commands to the capture engine, giving it the app from the call and
 * the request's fields. Text recognition is the exception in form: it reads raw bytes from the
 * call's payload and checks them first. Commands whose engine function has nothing to report
 * answer with plain success, while the others pass the engine's result through.
 */
#include "backend/commands/capture/capture_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "backend/capture/quick_import.hpp"
#include "backend/capture/shortcuts.hpp"
#include "backend/capture/text_recognition.hpp"

namespace orvane_lib::commands::capture {

namespace engine = ::orvane_lib::capture;

Reply<records::ShortcutStatus> capture_shortcut_status(CommandCall& call) {
    return engine::shortcut_status(call.app(), engine::Feature::Capture);
}

Reply<records::ShortcutStatus> link_shortcut_status(CommandCall& call) {
    return engine::shortcut_status(call.app(), engine::Feature::Link);
}

// The RawBody parameter is unnamed because the bytes are taken from the call's payload.
Reply<records::OcrResult> ocr_extract_text(CommandCall& call, const RawBody&) {
    // The kind of payload is tested before raw() is used, so JSON arguments get their own error
    // instead of being treated as an image.
    if (!call.payload().is_raw())
        return std::unexpected(std::string("ocr_extract_text 需要 raw 字节体（Uint8Array），而不是 JSON 参数"));
    if (call.payload().raw().empty()) return std::unexpected(std::string("ocr 图片为空"));
    return engine::recognize_text(call.app(), call.payload().raw());
}

// The engine's outcome is not inspected, so the reply is success whether or not a window was
// closed.
Reply<void> quick_import_close(CommandCall& call, const QuickImportCloseRequest& request) {
    engine::quick_import_close(call.app(), request.only_if_unfocused);
    return {};
}

Reply<void> quick_import_delivery_ack(CommandCall& call, const QuickImportDeliveryAckRequest& request) {
    engine::quick_import_delivery_ack(call.app(), request.seq);
    return {};
}

Reply<void> quick_import_ready(CommandCall& call) {
    engine::quick_import_ready(call.app());
    return {};
}

Reply<void> quick_import_relayout(CommandCall& call, const QuickImportRelayoutRequest& request) {
    engine::quick_import_relayout(call.app(), request.height, request.seq);
    return {};
}

Reply<void> quick_link_expand(CommandCall& call, const QuickLinkExpandRequest& request) {
    engine::quick_link_expand(call.app(), request.pinned);
    return {};
}

Reply<void> set_capture_shortcut(CommandCall& call, const SetShortcutRequest& request) {
    // Capture and link shortcuts share one engine function; the Feature value alone selects which
    // is changed. A request without a shortcut is passed on as an empty optional.
    return engine::set_feature_shortcut(call.app(), engine::Feature::Capture, request.shortcut);
}

Reply<void> set_link_shortcut(CommandCall& call, const SetShortcutRequest& request) {
    return engine::set_feature_shortcut(call.app(), engine::Feature::Link, request.shortcut);
}

Reply<std::optional<records::FeatureUsageTrigger>> take_feature_usage_trigger(
    CommandCall& call, const TakeFeatureUsageTriggerRequest& request) {
    // The feature name goes to the engine as sent; it is not checked here.
    return engine::take_feature_usage_trigger(call.app(), request.feature);
}

}  // namespace orvane_lib::commands::capture
