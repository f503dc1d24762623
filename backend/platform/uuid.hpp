// UUIDs: random version 4 identifiers and parsing of the usual written forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_lib::platform {

using Uuid = std::array<std::uint8_t, 16>;

// A random version 4 UUID.
Uuid new_uuid_v4();
// 36 characters, lower-case hexadecimal, groups 8-4-4-4-12.
std::string to_canonical(const Uuid& id);
inline std::string new_uuid_text() { return to_canonical(new_uuid_v4()); }
// Accepts the hyphenated form (either case), 32 digits without hyphens, the braced form and
// the "urn:uuid:" form.
std::optional<Uuid> parse_uuid(std::string_view text);

}  // namespace orvane_lib::platform
