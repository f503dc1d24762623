// Single-pass reader of JSON text. Records are read straight from the text without building a
// document tree; every error found here carries the line and column where it happened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/records/json/number.hpp"
#include "backend/records/json/read_error.hpp"
#include "backend/records/json/value.hpp"

namespace orvane_lib::records::json {

class TextReader {
public:
    explicit TextReader(std::string_view input) : input_(input) {}

    // Skips white space (space, tab, line feed, carriage return) and peeks at the next byte.
    std::optional<unsigned char> parse_whitespace();
    std::optional<unsigned char> peek() const {
        if (index_ < input_.size()) return static_cast<unsigned char>(input_[index_]);
        return std::nullopt;
    }
    unsigned char peek_or_null() const { return peek().value_or(0); }
    void eat_char() { ++index_; }
    std::optional<unsigned char> next_char() {
        auto c = peek();
        if (c) ++index_;
        return c;
    }

    // Errors at the current byte (error) or at the byte just peeked (peek_error).
    ReadError error(std::string message) const { return at(index_, std::move(message)); }
    ReadError peek_error(std::string message) const {
        return at(std::min(input_.size(), index_ + 1), std::move(message));
    }
    // Gives an error of value reading the current position, keeping one it already has.
    ReadError fix_position(ReadError e) const {
        if (!e.positioned()) e = error(std::move(e.message));
        return e;
    }

    // After the opening quote: the string's text up to and including the closing quote.
    ReadResult<std::string> parse_str();
    ReadResult<void> parse_ident(std::string_view rest);
    // After a '-' was eaten (positive == false) or at the first digit.
    ReadResult<Number> parse_integer(bool positive);
    // At a value that the caller cannot take: reads it to name it in "invalid type: ...".
    ReadError peek_invalid_type(std::string_view expected);
    ReadResult<void> ignore_value();
    ReadResult<Value> parse_value();

    // Nesting guard for arrays and objects: 128 levels are read, the 129th is refused.
    bool enter_nesting() { return remaining_depth_-- > 0; }
    void leave_nesting() { ++remaining_depth_; }
    ReadError recursion_error() const { return peek_error("recursion limit exceeded"); }

    // Array and object walking in the reader's own order of checks.
    ReadResult<bool> next_element(bool& first);  // true: an element follows
    ReadResult<bool> next_key(bool& first);      // true: a key string follows (quote not eaten)
    ReadResult<void> parse_object_colon();
    ReadResult<void> end_seq();
    ReadResult<void> end_map();
    // Only white space may follow the value.
    ReadResult<void> end();

private:
    ReadError at(std::size_t index, std::string message) const;
    ReadResult<std::uint16_t> decode_hex_escape();
    ReadResult<void> parse_escape(std::string& out);
    ReadResult<void> ignore_str();
    // The key of an object entry and its colon, skipped.
    ReadResult<void> ignore_key();
    ReadResult<Number> parse_number_rest(std::size_t start, bool positive, std::uint64_t significand, bool overflowed);
    ReadResult<double> parse_float_tail(std::size_t start);

    std::string_view input_;
    std::size_t index_ = 0;
    int remaining_depth_ = 128;
};

// Reads one whole JSON text into a value ("trailing characters" when anything but white space
// follows it).
ReadResult<Value> parse_json_text(std::string_view text);

}  // namespace orvane_lib::records::json
