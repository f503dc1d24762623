// The JSON value type of the application and the words that reading errors use to name a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane_lib::records::json {

// Objects keep their keys in a std::map, so they are always in ascending byte order, which is the
// order in which JSON values are written.
using Value = nlohmann::json;

// Command arguments hold a non-empty array of whole numbers 0 to 255 as a binary value (a byte
// vector), as they are read from a request. Readers treat it as the array it was; this gives
// the value with every such array written out as numbers again.
Value plain_value(const Value& value);

// Shortest text that reads back as the same double, in the style used by error texts and by the
// writer: "1.0", "1.5", "1e20", "-0.0", "1e-7".
std::string format_float(double value);

// Names a value in an "invalid type" or "invalid value" text: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"text\"", "sequence" (bytes too), "map".
std::string describe_value(const Value& value);
std::string describe_string(std::string_view text);
std::string describe_unsigned(std::uint64_t n);
std::string describe_signed(std::int64_t n);
std::string describe_float(double n);

}  // namespace orvane_lib::records::json
