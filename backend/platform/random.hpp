// Random bytes from the kernel's source, for anything that must not be guessable.
#pragma once

#include <cstdint>
#include <span>

namespace orvane_lib::platform {

// Fills `out` completely; false when the kernel's source failed (what `out` holds is then not random).
bool fill_random_bytes(std::span<std::uint8_t> out);

}  // namespace orvane_lib::platform
