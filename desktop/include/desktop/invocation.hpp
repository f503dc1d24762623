// One call of a command from a window: its name, the calling window, the payload (a JSON object
// of arguments or a raw byte body) and the reply handle that answers it at most once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace desktop {

using Json = nlohmann::json;
using RawBody = std::vector<std::uint8_t>;

struct Payload {
    std::variant<Json, RawBody> body = Json::object();

    bool is_raw() const { return std::holds_alternative<RawBody>(body); }
    const Json& json() const { return std::get<Json>(body); }
    const RawBody& raw() const { return std::get<RawBody>(body); }
};

// What reaches the caller: a resolved JSON text, or a rejection carrying a JSON value.
struct Reply {
    bool ok = false;
    std::string json;  // resolve: the answer's JSON text; reject: the rejection value as JSON text

    // The rejection as a person reads it: the string itself when the value is a JSON string.
    std::string error_text() const;
};

class ReplyHandle {
public:
    using Sink = std::function<void(Reply)>;

    ReplyHandle() = default;
    explicit ReplyHandle(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    // Each returns false, and does nothing, when the call was already answered.
    bool resolve(std::string json_text);
    bool reject(const Json& value);
    bool reject_text(std::string text) { return reject(Json(std::move(text))); }
    bool answered() const { return state_ && state_->answered.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> answered{false};
    };
    bool deliver(Reply reply);
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string command;
    std::string window_label;
    Payload payload;
    ReplyHandle reply;
};

}  // namespace desktop
