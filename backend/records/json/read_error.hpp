// The error of reading a JSON value or text: the reader's message, and for errors found while
// parsing text the line and column where it happened.
#pragma once

#include <expected>
#include <string>

namespace orvane_lib {
struct Error;
}

namespace orvane_lib::records::json {

struct ReadError {
    std::string message;
    std::size_t line = 0;  // 0: not positioned (errors of reading an already parsed value)
    std::size_t column = 0;

    bool positioned() const { return line != 0; }
    // "message" or "message at line L column C".
    std::string text() const;
};

// Kind Json with the text(); what TRY hands a caller whose error type is Error or std::string.
Error to_error(const ReadError& error);

template <class T>
using ReadResult = std::expected<T, ReadError>;

inline std::unexpected<ReadError> read_error(std::string message) {
    return std::unexpected(ReadError{std::move(message)});
}

// The reader's standard messages.
std::string invalid_type(const std::string& found, std::string_view expected);
std::string invalid_value(const std::string& found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
// "unknown variant `x`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`".
template <class Words>
std::string unknown_variant(std::string_view text, const Words& words);
std::string expected_words(const std::string_view* words, std::size_t count);

template <class Words>
std::string unknown_variant(std::string_view text, const Words& words) {
    return "unknown variant `" + std::string(text) + "`, expected " +
           expected_words(std::data(words), std::size(words));
}

}  // namespace orvane_lib::records::json
