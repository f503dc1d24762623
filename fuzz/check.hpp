// What a fuzz target does when a property does not hold: say which, show the input, and abort, so
// that libFuzzer keeps the input as a finding and a corpus replay fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(std::string_view what, std::string_view input) {
    std::fprintf(stderr, "fuzz property failed: %.*s\ninput (%zu bytes):", static_cast<int>(what.size()), what.data(),
                 input.size());
    for (const char c : input.substr(0, 512)) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "%s\n", input.size() > 512 ? " ..." : "");
    std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view input) {
    if (!holds) fail(what, input);
}

}  // namespace fuzz
