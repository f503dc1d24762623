// Reading a request body into a payload. A body is outside input: it is read with a nesting limit
// and refused before a value deeper than the limit exists, because copying and writing values
// recurse once per level.
#include <fmt/format.h>

#include <vector>

#include "desktop/invocation.hpp"

namespace desktop {
namespace {

// Builds the value the way nlohmann's own document builder does, but refuses to open a level
// past the limit; the parser itself keeps its state on the heap, so nothing else recurses.
class BoundedBuilder {
public:
    Json root;
    bool too_deep = false;
    std::string syntax_error;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
    bool string(Json::string_t& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& name) {
        member_ = &(*open_.back())[std::move(name)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        std::string_view text = error.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without its tag
        if (auto tag_end = text.find("] "); text.starts_with('[') && tag_end != std::string_view::npos)
            text.remove_prefix(tag_end + 2);
        syntax_error = text;
        return false;
    }

private:
    Json* place(Json value) {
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
    bool open(Json container) {
        if (open_.size() >= kBodyNestingLimit) {
            too_deep = true;
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    std::vector<Json*> open_;
    Json* member_ = nullptr;
};

// Where the first array or object past the limit opens, as "line L column C" (1-based). Only
// called once the parser stopped there, so the text up to that point is well-formed JSON and
// brackets inside strings are the only ones to skip.
std::string too_deep_position(std::string_view body) {
    std::size_t depth = 0, line = 1, line_start = 0;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\n') line += 1, line_start = i + 1;
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > kBodyNestingLimit) return fmt::format("line {} column {}", line, i - line_start + 1);
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    return fmt::format("line {} column {}", line, body.size() - line_start);
}

}  // namespace

std::expected<Payload, std::string> payload_from_body(std::string_view body, bool is_json) {
    Payload payload;
    if (!is_json) {
        payload.body = RawBody(body.begin(), body.end());
        return payload;
    }
    if (body.empty()) return payload;  // no arguments
    BoundedBuilder builder;
    if (!Json::sax_parse(body.begin(), body.end(), &builder)) {
        if (builder.too_deep) return std::unexpected("recursion limit exceeded at " + too_deep_position(body));
        return std::unexpected(builder.syntax_error.empty() ? std::string("invalid JSON") : builder.syntax_error);
    }
    payload.body = std::move(builder.root);
    return payload;
}

}  // namespace desktop
