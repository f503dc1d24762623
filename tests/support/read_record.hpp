// Reading a record from JSON text the way a command argument is read, for record tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "backend/records/json/codec.hpp"

namespace testsupport {

template <class T>
std::expected<T, std::string> read(std::string_view text) {
    return orvane_lib::records::json::from_json_value<T>(orvane_lib::records::json::Value::parse(text));
}

// The reader's error, or a marker text when the value read without one.
template <class T>
std::string read_failure(std::string_view text) {
    auto r = read<T>(text);
    return r ? std::string("<read without error>") : r.error();
}

}  // namespace testsupport
