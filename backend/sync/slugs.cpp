/*
 * Builds a folder name in passes over the text: replace, collapse hyphens, trim the ends, then
 * defuse device names. The order matters, because the device test must see the trimmed name that
 * would reach the disk. Uniqueness is added on top by asking the caller's test about one candidate
 * after another; nothing is reserved on disk here.
 */
#include "backend/sync/slugs.hpp"

#include <array>

#include "backend/platform/uuid.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::sync {
namespace {

bool is_slug_char(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

std::string collapse_hyphens(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = text.find('-', start);
        const std::string_view piece = text.substr(
            start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        // Empty pieces come from leading, trailing or doubled hyphens, so skipping them does the
        // collapsing: "-a--b-" becomes "a-b".
        if (!piece.empty()) {
            if (!out.empty()) out.push_back('-');
            out += piece;
        }
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    return out;
}

bool is_windows_device_name(std::string_view stem) {
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    auto upper = std::string(stem);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (auto name : plain)
        if (upper == name) return true;
    // Exactly one digit may follow, so "com1" matches and "com10" does not.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

}  // namespace

std::string base_slug(std::string_view name) {
    std::string replaced;
    replaced.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = text::next_code_point(name, pos);
        // One hyphen stands for a whole code point, however many bytes it took. The narrowing cast
        // loses nothing, since is_slug_char accepts ASCII only.
        replaced.push_back(is_slug_char(c) ? static_cast<char>(c) : '-');
    }
    std::string slug = collapse_hyphens(replaced);
    const std::size_t first = slug.find_first_not_of("-.");
    // A name made only of these characters, such as "...", has no first match and becomes empty,
    // which the last line turns into "skill".
    slug = first == std::string::npos ? std::string() : slug.substr(first, slug.find_last_not_of("-.") - first + 1);

    const std::size_t dot = slug.find('.');
    // Without a dot, `dot` is npos and the whole slug is the stem.
    if (is_windows_device_name(std::string_view(slug).substr(0, dot))) {
        if (dot == std::string::npos) {
            slug.push_back('_');
        } else {
            // With the dots gone the device name is no longer a stem of its own: "aux.c" becomes
            // "aux-c". "con.-x" would give "con--x", hence the second collapse.
            for (char& c : slug)
                if (c == '.') c = '-';
            slug = collapse_hyphens(slug);
        }
    }
    return slug.empty() ? std::string("skill") : slug;
}

std::string allocate_unique_slug(std::string_view name, const std::function<bool(std::string_view)>& taken) {
    const std::string base = base_slug(name);
    if (!taken(base)) return base;
    // Numbering starts at 2 because the bare base counts as the first.
    for (int n = 2; n <= 999; ++n) {
        std::string candidate = base + "-" + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
    std::string id = platform::new_uuid_text();
    std::erase(id, '-');
    return base + "-" + id;
}

}  // namespace orvane_lib::sync
