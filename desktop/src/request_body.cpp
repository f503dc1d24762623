// Reading a request body into a payload. A body is outside input: it is read in pieces under a
// size limit, with a nesting limit that refuses a value deeper than the limit before it exists
// (copying and writing values recurse once per level), and arrays of byte values become byte
// vectors as they are read, so a large file costs its size once instead of a value per byte.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "desktop/invocation.hpp"

namespace desktop {
namespace {

// The body as the parser reads it, one character at a time over pieces of the source. It also
// keeps the line and column of the last character read, which is where a refusal points.
class BodyCursor {
public:
    BodyCursor(const BodySource& source, std::size_t limit) : source_(source), limit_(limit) {}

    bool at_end() {
        if (pos_ < len_) return false;
        refill();
        return pos_ >= len_;
    }
    const char& current() const { return buffer_[pos_]; }
    void advance() {
        if (buffer_[pos_++] == '\n') line_ += 1, column_ = 0;
        else column_ += 1;
    }

    // Reads what is left without keeping it, so that a body refused for its text is still
    // known to be too long however it was cut into pieces.
    void drain() {
        while (!finished_) {
            pos_ = len_;
            refill();
        }
    }

    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }
    bool too_large() const { return too_large_; }
    const std::optional<std::string>& read_error() const { return read_error_; }

private:
    void refill() {
        pos_ = len_ = 0;
        if (finished_) return;
        auto n = source_(std::span<char>(buffer_));
        if (!n) {
            read_error_ = n.error();
            finished_ = true;
            return;
        }
        if (*n == 0) {
            finished_ = true;
            return;
        }
        total_ += *n;
        if (total_ > limit_) {
            too_large_ = true;
            finished_ = true;
            return;
        }
        len_ = *n;
    }

    const BodySource& source_;
    std::size_t limit_;
    std::array<char, 65536> buffer_{};
    std::size_t pos_ = 0, len_ = 0, total_ = 0;
    std::size_t line_ = 1, column_ = 0;
    bool finished_ = false;
    bool too_large_ = false;
    std::optional<std::string> read_error_;
};

// What the parser walks: every copy shares the one cursor, and an iterator without a cursor is
// the end.
class CursorIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CursorIterator() = default;
    explicit CursorIterator(BodyCursor& cursor) : cursor_(&cursor) {}

    reference operator*() const { return cursor_->current(); }
    CursorIterator& operator++() {
        cursor_->advance();
        return *this;
    }
    bool operator==(const CursorIterator& other) const { return ended() == other.ended(); }

private:
    bool ended() const { return !cursor_ || cursor_->at_end(); }
    BodyCursor* cursor_ = nullptr;
};

// Builds the value the way nlohmann's own document builder does, but refuses to open a level
// past the limit (the parser itself keeps its state on the heap, so nothing else recurses), and
// gathers a non-empty array of whole numbers 0 to 255 into a byte vector, as the front end
// sends file contents.
class BoundedBuilder {
public:
    explicit BoundedBuilder(const BodyCursor& cursor) : cursor_(cursor) {}

    Json root;
    std::string too_deep_at;  // "line L column C" of the bracket past the limit
    std::string syntax_error;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) {
        if (gathering_ && value <= 0xFF) {
            bytes_.push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        return put(Json(value));
    }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
    bool string(Json::string_t& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object(), false); }
    bool key(Json::string_t& name) {
        member_ = &(*open_.back())[std::move(name)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array(), true); }
    bool end_array() {
        if (gathering_ && !bytes_.empty()) *open_.back() = Json::binary(std::exchange(bytes_, {}));
        gathering_ = false;
        return close();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        std::string_view text = error.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without its tag
        if (auto tag_end = text.find("] "); text.starts_with('[') && tag_end != std::string_view::npos)
            text.remove_prefix(tag_end + 2);
        syntax_error = text;
        return false;
    }

private:
    // The array being read holds something other than a byte value after all: the bytes gathered
    // so far become its first numbers.
    void stop_gathering() {
        if (!gathering_) return;
        gathering_ = false;
        auto& array = *open_.back();
        for (auto b : bytes_) array.push_back(Json(static_cast<Json::number_unsigned_t>(b)));
        bytes_ = {};
    }
    Json* place(Json value) {
        stop_gathering();
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(value));
            return &open_.back()->back();
        }
        *member_ = std::move(value);
        return member_;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container, bool may_be_bytes) {
        if (open_.size() >= kBodyNestingLimit) {
            too_deep_at = fmt::format("line {} column {}", cursor_.line(), cursor_.column());
            return false;
        }
        open_.push_back(place(std::move(container)));
        gathering_ = may_be_bytes;
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    const BodyCursor& cursor_;
    std::vector<Json*> open_;
    Json* member_ = nullptr;
    bool gathering_ = false;  // the innermost open array has held only byte values so far
    RawBody bytes_;
};

std::unexpected<BodyRefusal> too_large(std::size_t limit) {
    return std::unexpected(BodyRefusal{true, fmt::format("{}: more than {} bytes", kBodyTooLargeText, limit)});
}

}  // namespace

void expand_byte_arrays(Json& value) {
    if (value.is_binary()) {
        const auto bytes = std::move(value.get_binary());
        value = Json::array();
        for (auto b : bytes) value.push_back(Json(static_cast<Json::number_unsigned_t>(b)));
    } else if (value.is_structured()) {
        for (auto& member : value) expand_byte_arrays(member);
    }
}

BodySource text_source(std::string_view body) {
    return [body](std::span<char> buffer) mutable -> std::expected<std::size_t, std::string> {
        const auto n = std::min(buffer.size(), body.size());
        std::copy_n(body.begin(), n, buffer.begin());
        body.remove_prefix(n);
        return n;
    };
}

std::expected<Payload, BodyRefusal> payload_from_source(const BodySource& source, bool is_json, std::size_t limit) {
    if (!is_json) {
        RawBody raw;
        std::array<char, 65536> buffer{};
        for (;;) {
            auto n = source(std::span<char>(buffer));
            if (!n) return std::unexpected(BodyRefusal{false, n.error()});
            if (*n == 0) break;
            if (raw.size() + *n > limit) return too_large(limit);
            raw.insert(raw.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
        }
        return Payload{std::move(raw)};
    }
    Payload payload;
    BodyCursor cursor(source, limit);
    if (cursor.at_end()) {
        if (cursor.too_large()) return too_large(limit);
        if (cursor.read_error()) return std::unexpected(BodyRefusal{false, *cursor.read_error()});
        return payload;  // no arguments
    }
    BoundedBuilder builder(cursor);
    const bool parsed = Json::sax_parse(CursorIterator(cursor), CursorIterator(), &builder);
    if (!parsed) cursor.drain();
    // A body cut short by its size or a failed read also ends in a syntax error: those come first.
    if (cursor.too_large()) return too_large(limit);
    if (cursor.read_error()) return std::unexpected(BodyRefusal{false, *cursor.read_error()});
    if (!parsed) {
        if (!builder.too_deep_at.empty())
            return std::unexpected(BodyRefusal{false, "recursion limit exceeded at " + builder.too_deep_at});
        return std::unexpected(
            BodyRefusal{false, builder.syntax_error.empty() ? std::string("invalid JSON") : builder.syntax_error});
    }
    payload.body = std::move(builder.root);
    return payload;
}

std::expected<Payload, std::string> payload_from_body(std::string_view body, bool is_json) {
    if (is_json && !body.empty()) {
        const std::span<const char> piece(body.data(), body.size());
        if (auto value = read_json_pieces(std::span(&piece, 1))) {
            Payload payload;
            payload.body = std::move(*value);
            return payload;
        }
    }
    auto payload = payload_from_source(text_source(body), is_json, std::numeric_limits<std::size_t>::max());
    if (!payload) return std::unexpected(std::move(payload.error().text));
    return std::move(*payload);
}

}  // namespace desktop
