// The entry points for writing records as JSON text and reading them back.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "backend/records/json/tagged_form.hpp"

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
    auto value = Form<T>::from_text(reader);
    if (!value) return std::unexpected(value.error().text());
    if (auto end = reader.end(); !end) return std::unexpected(end.error().text());
    return std::move(*value);
}

// Reads an already parsed value (a command argument or a nested part of one).
template <class T>
std::expected<T, std::string> from_json_value(const Value& value) {
    auto out = Form<T>::from_value(value);
    if (!out) return std::unexpected(out.error().text());
    return std::move(*out);
}

inline std::expected<Value, std::string> parse_json(std::string_view text) {
    auto v = parse_json_text(text);
    if (!v) return std::unexpected(v.error().text());
    return std::move(*v);
}

}  // namespace orvane_lib::records::json
