// One call of a command from a window: its name, the calling window, the payload (a JSON object
// of arguments or a raw byte body) and the reply handle that answers it at most once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

// Arrays and objects nest at most this deep in a request body: 128 levels are read, the 129th
// is refused before anything of it is built.
inline constexpr std::size_t kBodyNestingLimit = 128;

// A request body as a payload: JSON arguments when `is_json` (an empty body reads as no
// arguments), else the bytes themselves. The error names what is wrong with the JSON text.
std::expected<Payload, std::string> payload_from_body(std::string_view body, bool is_json);
// What a host answers, without calling anything, to a body that payload_from_body refused.
inline constexpr std::string_view kInvalidBodyText = "invalid JSON arguments";

// What reaches the caller: a resolved JSON text, or a rejection's text as it is shown. The text
// is passed on as it is and never serialised, so no text can make the answer fail.
struct Reply {
    bool ok = false;
    std::string json;   // resolved: the answer's JSON text
    std::string error;  // rejected: the text

    const std::string& error_text() const { return error; }
};

class ReplyHandle {
public:
    using Sink = std::function<void(Reply)>;

    ReplyHandle() = default;
    explicit ReplyHandle(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    // Each returns false, and does nothing, when the call was already answered.
    bool resolve(std::string json_text);
    bool reject_text(std::string text);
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
