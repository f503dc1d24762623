#include "backend/commands/capture/capture_commands.hpp"

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "backend/commands/capture/quick_import.hpp"
#include "backend/commands/capture/shortcuts.hpp"
#include "backend/platform/ocr.hpp"

namespace orvane_lib::commands::capture {

CommandResult capture_shortcut_status(CommandCall& call) {
    return answer_json(shortcut_status(call.app(), Feature::Capture));
}

CommandResult link_shortcut_status(CommandCall& call) {
    return answer_json(shortcut_status(call.app(), Feature::Link));
}

CommandResult ocr_extract_text(CommandCall& call) {
    if (!call.payload().is_raw())
        return std::unexpected(std::string("ocr_extract_text 需要 raw 字节体（Uint8Array），而不是 JSON 参数"));
    if (call.payload().raw().empty()) return std::unexpected(std::string("ocr 图片为空"));
    using Outcome = std::expected<records::OcrResult, std::string>;
    auto job = std::make_shared<std::promise<Outcome>>();
    auto outcome = job->get_future();
    call.app().tasks().spawn_blocking([job, bytes = call.payload().raw()] {
        try {
            job->set_value(platform::ocr::recognize_image_text(bytes));
        } catch (...) {
            job->set_exception(std::current_exception());
        }
    });
    Outcome result;
    try {
        result = outcome.get();
    } catch (const std::exception& e) {
        return std::unexpected(std::string("ocr task failed: ") + e.what());
    } catch (...) {
        return std::unexpected(std::string("ocr task failed: unknown failure"));
    }
    if (!result) return std::unexpected(result.error());
    return answer_json(*result);
}

CommandResult quick_import_close(CommandCall& call) {
    TRY_ASSIGN(only_if_unfocused, call.arg<std::optional<bool>>("onlyIfUnfocused"));
    capture::quick_import_close(call.app(), only_if_unfocused.value_or(false));
    return answer_null();
}

CommandResult quick_import_delivery_ack(CommandCall& call) {
    TRY_ASSIGN(seq, call.arg<std::uint64_t>("seq"));
    capture::quick_import_delivery_ack(call.app(), seq);
    return answer_null();
}

CommandResult quick_import_ready(CommandCall& call) {
    capture::quick_import_ready(call.app());
    return answer_null();
}

CommandResult quick_import_relayout(CommandCall& call) {
    TRY_ASSIGN(height, call.arg<double>("height"));
    TRY_ASSIGN(seq, call.arg<std::optional<std::uint64_t>>("seq"));
    capture::quick_import_relayout(call.app(), height, seq);
    return answer_null();
}

CommandResult quick_link_expand(CommandCall& call) {
    TRY_ASSIGN(pinned, call.arg<bool>("pinned"));
    capture::quick_link_expand(call.app(), pinned);
    return answer_null();
}

namespace {

CommandResult set_shortcut(CommandCall& call, Feature feature, const char* fallback) {
    TRY_ASSIGN(shortcut, call.arg<std::optional<std::string>>("shortcut"));
    auto registered = register_feature_shortcut(call.app(), feature, shortcut.value_or(fallback));
    refresh_tray_shortcut_labels(call.app());
    if (!registered) return std::unexpected(registered.error());
    return answer_null();
}

}  // namespace

CommandResult set_capture_shortcut(CommandCall& call) {
    return set_shortcut(call, Feature::Capture, kDefaultCaptureShortcut);
}

CommandResult set_link_shortcut(CommandCall& call) { return set_shortcut(call, Feature::Link, kDefaultLinkShortcut); }

CommandResult take_feature_usage_trigger(CommandCall& call) {
    TRY_ASSIGN(feature, call.arg<std::string>("feature"));
    auto taken = capture::take_feature_usage_trigger(call.app(), feature);
    if (!taken) return answer_null();
    return answer_json(*taken);
}

}  // namespace orvane_lib::commands::capture
