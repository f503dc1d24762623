// Reading a record from JSON text the way a command argument is read, for record tests: through
// the request reader, so arrays of byte values arrive as bytes, as they do from a page.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "backend/records/json/codec.hpp"
#include "desktop/invocation.hpp"

namespace testsupport {

template <class T>
std::expected<T, std::string> read(std::string_view text) {
    auto payload = desktop::payload_from_body(text, true);
    if (!payload) return std::unexpected("request refused: " + payload.error());
    return orvane_lib::records::json::from_json_value<T>(payload->json());
}

// The reader's error, or a marker text when the value read without one.
template <class T>
std::string read_failure(std::string_view text) {
    auto r = read<T>(text);
    return r ? std::string("<read without error>") : r.error();
}

}  // namespace testsupport
