// One application command in progress: reads its JSON arguments (one request record, or a key) and
// its managed states, with the error texts that reach the front end, and answers once through its
// reply handle.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "backend/records/json/codec.hpp"
#include "backend/records/json/record_form.hpp"
#include "backend/text/try.hpp"
#include "desktop/app.hpp"

namespace orvane_lib::commands {

// A command's outcome: the answer's compact JSON text, or the error text.
using CommandResult = std::expected<std::string, std::string>;

// What a handler hands back: its answer (written as JSON; void answers null), or the error text.
template <class T>
using Reply = std::expected<T, std::string>;

// The answer of a command that ends without answering (the process is replaced).
struct NoAnswer {};

// The request of a command whose argument is the raw request body rather than a JSON object.
struct RawBody {};

class CommandCall {
public:
    CommandCall(desktop::App& app, desktop::Invocation invocation) : app_(&app), invocation_(std::move(invocation)) {}

    const std::string& name() const { return invocation_.command; }
    const std::string& window_label() const { return invocation_.window_label; }
    desktop::App& app() const { return *app_; }
    const desktop::Payload& payload() const { return invocation_.payload; }

    // Reads the argument `key` as T. A missing key or null is absent for std::optional<T>; every
    // failure reads "invalid args `{key}` for command `{command}`: {reason}".
    template <class T>
    std::expected<T, std::string> arg(std::string_view key) const {
        const auto& payload = invocation_.payload;
        if (payload.is_raw())
            return invalid_args(
                key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", name(),
                                 key));
        const auto& object = payload.json();
        const records::json::Value* value = nullptr;
        if (object.is_object()) {
            auto it = object.find(key);
            if (it != object.end()) value = &*it;
        }
        if (!value) {
            if constexpr (records::json::is_optional<T>::value) return T{};
            else return invalid_args(key, fmt::format("command {} missing required key {}", name(), key));
        }
        auto read = records::json::Form<T>::from_value(*value);
        if (!read) return invalid_args(key, read.error().message);
        return std::move(*read);
    }

    // Reads the arguments as the request record R: each field as arg<M> reads its key, in the
    // record's declaration order, so the first faulty field's text is the one answered. A defaulted
    // field takes its default when its key is missing or null.
    template <class R>
    std::expected<R, std::string> request() const {
        R out{};
        std::expected<void, std::string> status{};
        std::apply([&](const auto&... f) { (void)((status = read_field(f, out)) && ...); },
                   records::json::RecordDef<R>::fields);
        if (!status) return std::unexpected(std::move(status.error()));
        return out;
    }

    // The managed state registered for T; `key` names it in the error text.
    template <class T>
    std::expected<std::shared_ptr<T>, std::string> state(std::string_view key) const {
        if (auto s = app_->template try_state<T>()) return s;
        return std::unexpected(desktop::state_not_managed(key, name()));
    }

    // The call ends without any answer (a restart replaces the process).
    void end_without_answer() { silent_ = true; }

    // Answers the call; at most once.
    void answer(CommandResult result) {
        if (silent_) return;
        // Moved on: an answer can be megabytes of JSON.
        if (result) invocation_.reply.resolve(std::move(*result));
        else invocation_.reply.reject_text(std::move(result.error()));
    }

private:
    template <class C, class M>
    std::expected<void, std::string> read_field(const records::json::Field<C, M>& f, C& out) const {
        if (f.presence == records::json::Presence::Defaulted) {
            TRY_ASSIGN(value, arg<std::optional<M>>(f.key));
            out.*(f.member) = value ? std::move(*value) : f.default_value;
        } else {
            TRY_ASSIGN(value, arg<M>(f.key));
            out.*(f.member) = std::move(value);
        }
        return {};
    }

    std::unexpected<std::string> invalid_args(std::string_view key, std::string_view reason) const {
        return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, name(), reason));
    }

    desktop::App* app_;
    desktop::Invocation invocation_;
    bool silent_ = false;
};

// The compact JSON answer of a value; `null` for commands without one.
template <class T>
std::string answer_json(const T& value) {
    return records::json::to_json(value);
}
inline std::string answer_null() { return "null"; }

// The answer of a command whose subsystem this build does not have yet.
std::string not_available(std::string_view command, std::string_view subsystem);

}  // namespace orvane_lib::commands
