// The wire types of the C++ types with hand-made forms; seen by every file that derives wire types.
#pragma once

#include "backend/records/json/wire_schema.hpp"
#include "backend/records/library.hpp"

namespace orvane_lib::records::json {
// The listing writes its timestamps as ISO 8601 texts.
template <>
inline constexpr std::string_view wire_scalar<records::NormalizedTimestamp> = "string";
}  // namespace orvane_lib::records::json
