/*
 * Parses version text into numbers and identifier lists, and orders two parsed versions.
 * parse_semver cuts from the right, first the build part and then the pre-release, until a core of
 * three numbers is left. compare_semver walks the fields in order of weight and stops at the first
 * difference. Its length-first comparison of pre-release numbers depends on the parser having
 * refused leading zeros there.
 */
#include "backend/app_services/update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace orvane_lib::app_services {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" passes, while "" and "01" do not. A number above the 64-bit range makes from_chars report an
// error, so it yields none instead of wrapping round.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// Needs at least one identifier and allows no empty one, so "1.0.0-" and "1.0.0-a..b" are both
// refused.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_without_zeros) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto dot = s.find('.', start);
        auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return std::nullopt;
        for (char c : part)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
                return std::nullopt;
        if (numeric_without_zeros && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        out.emplace_back(part);
        // Only a part with no dot after it ends the loop; after a trailing dot the next round
        // finds an empty part and refuses the text.
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

// Numeric identifiers compare as numbers (by length first, as they have no leading zeros) and
// rank below textual ones; textual ones compare as ASCII.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // "9" ranks below "10" because 1 < 2 digits, where a text comparison would reverse them.
        // No conversion takes place, so numbers of any length work.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// The first differing pair decides; if one list is a prefix of the other the shorter ranks lower,
// as "alpha" does below "alpha.1".
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    return a.size() <=> b.size();
}

}  // namespace

std::optional<Semver> parse_semver(std::string_view text) {
    Semver v;
    std::string_view core = text;
    // The build part must go first because it may hold a "-": "1.2.3+a-b" has no pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        auto build = parse_identifiers(core.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        core = core.substr(0, plus);
    }
    // Only the first dash separates, so "1.0.0-x-y" has the single identifier "x-y".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        auto pre = parse_identifiers(core.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre_release = std::move(*pre);
        core = core.substr(0, dash);
    }
    auto first = core.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = core.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto major = parse_number(core.substr(0, first));
    auto minor = parse_number(core.substr(first + 1, second - first - 1));
    auto patch = parse_number(core.substr(second + 1));
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare_semver(const Semver& a, const Semver& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release ranks above its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Here both lists are empty, and compare equal, or both hold identifiers.
    if (auto c = compare_lists(a.pre_release, b.pre_release); c != 0) return c;
    return compare_lists(a.build, b.build);
}

}  // namespace orvane_lib::app_services
