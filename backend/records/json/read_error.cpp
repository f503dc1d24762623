/*
 * Builds the message texts shared by the JSON readers and turns a ReadError into the application's
 * general Error. The readers supply what was found and what was expected, and the position is
 * appended only when the error is rendered as text.
 */
#include "backend/records/json/read_error.hpp"

#include <fmt/format.h>

#include "backend/text/error.hpp"

namespace orvane_lib::records::json {

std::string ReadError::text() const {
    if (!positioned()) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

Error to_error(const ReadError& error) { return {Error::Kind::Json, std::nullopt, error.text()}; }

std::string invalid_type(const std::string& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(const std::string& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

// For example, a one-element array read as a two-field record gives "invalid length 1, expected
// struct ScanSource with 2 elements".
std::string invalid_length(std::size_t count, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", count, expected);
}

std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }

std::string duplicate_field(std::string_view field) { return fmt::format("duplicate field `{}`", field); }

std::string expected_words(const std::string_view* words, std::size_t count) {
    // Checked first, so the words pointer is not read for an empty list.
    if (count == 0) return "nothing";
    if (count == 1) return fmt::format("`{}`", words[0]);
    if (count == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", words[i]);
    }
    return out;
}

}  // namespace orvane_lib::records::json
