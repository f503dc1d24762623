// One call of a command from a window: its name, the calling window, the payload (a JSON object
// of arguments or a raw byte body) and the reply handle that answers it at most once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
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

// The largest request body a host reads. The largest legal argument is a skill's files sent as
// arrays of byte values: 104,857,600 bytes at most, each written in at most four characters
// ("255,"), plus room for the manifest, the paths and the other arguments.
inline constexpr std::size_t kMaxBodyBytes = 4 * std::size_t{104'857'600} + 16 * std::size_t{1024 * 1024};
inline constexpr std::string_view kBodyTooLargeText = "request body too large";

// A body arriving in pieces: each call fills the front of the buffer and answers how many bytes
// it put there (0 at the end), or why the body could not be read.
using BodySource = std::function<std::expected<std::size_t, std::string>(std::span<char>)>;
// A body already in memory as a source; the text must outlive it.
BodySource text_source(std::string_view body);

struct BodyRefusal {
    bool too_large = false;  // longer than the limit: "request body too large: more than N bytes"
    std::string text;        // what is wrong with the body
};

// A request body as a payload: JSON arguments when `is_json` (an empty body reads as no
// arguments), else the bytes themselves. In the arguments a non-empty array of whole numbers 0
// to 255 is read as binary (a byte vector, as the front end sends file contents); nothing more
// than `limit` bytes is read.
std::expected<Payload, BodyRefusal> payload_from_source(const BodySource& source, bool is_json,
                                                        std::size_t limit = kMaxBodyBytes);
// The same for a body already in memory, without a limit; the error names what is wrong with
// the JSON text.
std::expected<Payload, std::string> payload_from_body(std::string_view body, bool is_json);

// The arguments of a JSON body held in memory as consecutive pieces, read straight from the
// text: the value payload_from_source reads from the same body, or nullopt for a body it refuses
// (it gives the refusal's text).
std::optional<Json> read_json_pieces(std::span<const std::span<const char>> pieces);
// The same for the parts of a body, each emptied as soon as it has been read, so that the text
// and the value it becomes are not both held whole.
std::optional<Json> read_json_parts(std::vector<RawBody>& parts);

// Turns every binary value inside `value` back into an array of numbers, for readers that walk
// the arguments as plain JSON.
void expand_byte_arrays(Json& value);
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
