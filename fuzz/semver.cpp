// Semantic versions on arbitrary bytes: the reader never crashes, and its order is a total order
// on what it reads (reflexive, antisymmetric, and consistent across the two halves of the input).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/app_services/update/semver.hpp"
#include "fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace services = orvane_lib::app_services;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto split = text.find(' ');
    auto a = services::parse_semver(text.substr(0, split));
    auto b = services::parse_semver(split == std::string_view::npos ? text : text.substr(split + 1));
    if (a) fuzz::check(services::compare_semver(*a, *a) == 0, "a version differs from itself", text);
    if (a && b) {
        const auto ab = services::compare_semver(*a, *b);
        const auto ba = services::compare_semver(*b, *a);
        fuzz::check((ab < 0 && ba > 0) || (ab > 0 && ba < 0) || (ab == 0 && ba == 0), "the order is not antisymmetric",
                    text);
    }
    return 0;
}
