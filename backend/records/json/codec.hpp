// The entry points for writing records as JSON text and reading them back.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "backend/records/json/tagged_form.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::records::json {

// Compact form: no spaces, no line breaks; fields in declaration order.
template <class T>
std::string to_json(const T& value) {
    Writer w;
    Form<T>::write(w, value);
    return w.take();
}

// The one pretty form (two-space indentation), used for the identity index files.
template <class T>
std::string to_json_pretty(const T& value) {
    Writer w(true);
    Form<T>::write(w, value);
    return w.take();
}

// Reads stored JSON text straight into T; errors end with " at line L column C".
template <class T>
std::expected<T, std::string> from_json_text(std::string_view text) {
    TextReader reader(text);
    TRY_ASSIGN(value, Form<T>::from_text(reader));
    TRY(reader.end());
    return value;
}

// Reads an already parsed value (a command argument or a nested part of one).
template <class T>
std::expected<T, std::string> from_json_value(const Value& value) {
    TRY_ASSIGN(out, Form<T>::from_value(value));
    return out;
}

inline std::expected<Value, std::string> parse_json(std::string_view text) {
    TRY_ASSIGN(v, parse_json_text(text));
    return v;
}

}  // namespace orvane_lib::records::json
