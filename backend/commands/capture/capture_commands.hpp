// Quick capture commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backend/commands/command_call.hpp"
#include "backend/records/services.hpp"

namespace orvane_lib::commands::capture {

struct QuickImportCloseRequest {
    // False unless the caller asks otherwise. The same default is written in the RecordDef below,
    // and the two should stay equal.
    bool only_if_unfocused = false;
};

struct QuickImportDeliveryAckRequest {
    // Required, unlike the `seq` of a relayout request, since an acknowledgement has to say which
    // delivery it is for.
    std::uint64_t seq;
};

struct QuickImportRelayoutRequest {
    // A floating-point value, so fractional heights reach the engine without being rounded here.
    double height;
    // May be without a value; the command hands the optional on as it is, leaving the engine to
    // tell a missing number from 0.
    std::optional<std::uint64_t> seq;
};

struct QuickLinkExpandRequest {
    // Has no default, here or in its RecordDef, in contrast to only_if_unfocused.
    bool pinned;
};

// A null shortcut turns the shortcut off.
struct SetShortcutRequest {
    std::optional<std::string> shortcut;
};

struct TakeFeatureUsageTriggerRequest {
    // Plain text rather than an enumeration, so an unknown name is for the engine to handle.
    std::string feature;
};

// The two status commands take no request; the command name itself says which feature is meant.
Reply<records::ShortcutStatus> capture_shortcut_status(CommandCall&);
Reply<records::ShortcutStatus> link_shortcut_status(CommandCall&);
// The image is the raw request body.
Reply<records::OcrResult> ocr_extract_text(CommandCall&, const RawBody&);
// The quick import and quick link commands answer without data, and their success means only that
// the engine was called.
Reply<void> quick_import_close(CommandCall&, const QuickImportCloseRequest&);
Reply<void> quick_import_delivery_ack(CommandCall&, const QuickImportDeliveryAckRequest&);
Reply<void> quick_import_ready(CommandCall&);
Reply<void> quick_import_relayout(CommandCall&, const QuickImportRelayoutRequest&);
Reply<void> quick_link_expand(CommandCall&, const QuickLinkExpandRequest&);
// Both setters take the same request type, so a shortcut given to the wrong command would still be
// accepted as a valid request.
Reply<void> set_capture_shortcut(CommandCall&, const SetShortcutRequest&);
Reply<void> set_link_shortcut(CommandCall&, const SetShortcutRequest&);
// An empty optional is a successful answer without a trigger, separate from an error.
Reply<std::optional<records::FeatureUsageTrigger>> take_feature_usage_trigger(CommandCall&,
                                                                              const TakeFeatureUsageTriggerRequest&);

}  // namespace orvane_lib::commands::capture

namespace orvane_lib::records::json {

template <>
struct RecordDef<commands::capture::QuickImportCloseRequest> {
    using R = commands::capture::QuickImportCloseRequest;
    static constexpr std::string_view name = "QuickImportCloseRequest";
    // `defaulted` supplies false when "onlyIfUnfocused" is left out, so a caller may send a
    // request without it.
    static inline const auto fields = std::make_tuple(defaulted("onlyIfUnfocused", &R::only_if_unfocused, false));
};

template <>
struct RecordDef<commands::capture::QuickImportDeliveryAckRequest> {
    using R = commands::capture::QuickImportDeliveryAckRequest;
    static constexpr std::string_view name = "QuickImportDeliveryAckRequest";
    static inline const auto fields = std::make_tuple(field("seq", &R::seq));
};

template <>
struct RecordDef<commands::capture::QuickImportRelayoutRequest> {
    using R = commands::capture::QuickImportRelayoutRequest;
    static constexpr std::string_view name = "QuickImportRelayoutRequest";
    // `height` and `seq` are declared alike; the difference between them comes from the member
    // types, as only `seq` is an optional.
    static inline const auto fields = std::make_tuple(field("height", &R::height), field("seq", &R::seq));
};

template <>
struct RecordDef<commands::capture::QuickLinkExpandRequest> {
    using R = commands::capture::QuickLinkExpandRequest;
    static constexpr std::string_view name = "QuickLinkExpandRequest";
    static inline const auto fields = std::make_tuple(field("pinned", &R::pinned));
};

template <>
struct RecordDef<commands::capture::SetShortcutRequest> {
    using R = commands::capture::SetShortcutRequest;
    static constexpr std::string_view name = "SetShortcutRequest";
    // The optional member is what lets a null in the JSON reach set_feature_shortcut as "no
    // shortcut".
    static inline const auto fields = std::make_tuple(field("shortcut", &R::shortcut));
};

template <>
struct RecordDef<commands::capture::TakeFeatureUsageTriggerRequest> {
    using R = commands::capture::TakeFeatureUsageTriggerRequest;
    static constexpr std::string_view name = "TakeFeatureUsageTriggerRequest";
    // The key and the member have the same name here, but the key is the part callers depend on.
    static inline const auto fields = std::make_tuple(field("feature", &R::feature));
};

}  // namespace orvane_lib::records::json
