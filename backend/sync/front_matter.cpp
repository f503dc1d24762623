/*
 * Reads the text in one forward pass of string views that point into the caller's buffer, and
 * copies a value into the result only when it is kept. Unless the first line is the opening fence,
 * the scan stops there. After it, each line is split at its first colon, the key picks a field,
 * and the cleaned value goes into it.
 */
#include "backend/sync/front_matter.hpp"

#include "backend/text/unicode_text.hpp"

namespace orvane_lib::sync {
namespace {

using text::trim_white_space;

// Hand-written files quote values inconsistently, so every quote at either end goes, paired or not.
std::string_view strip_quotes(std::string_view value) {
    // Quotes inside a value stay. A value of nothing but quotes becomes empty, which the parser
    // treats as not given.
    const auto first = value.find_first_not_of("\"'");
    if (first == std::string_view::npos) return {};
    const auto last = value.find_last_not_of("\"'");
    return value.substr(first, last - first + 1);
}

// Keys match exactly, so "Name" gives null and its line is skipped.
std::optional<std::string>* field_for(SkillFrontMatter& fields, std::string_view key) {
    if (key == "name") return &fields.name;
    if (key == "slug") return &fields.slug;
    if (key == "description") return &fields.description;
    if (key == "version") return &fields.version;
    if (key == "icon") return &fields.icon;
    return nullptr;
}

// The next line without its "\n" (or "\r\n") break; false when the text is used up.
bool next_line(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) return false;
    const auto newline = rest.find('\n');
    if (newline == std::string_view::npos) {
        line = rest;
        rest = {};
        return true;
    }
    line = rest.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    rest.remove_prefix(newline + 1);
    return true;
}

}  // namespace

SkillFrontMatter parse_skill_front_matter(std::string_view text) {
    SkillFrontMatter fields;
    std::string_view rest = text;
    std::string_view line;
    if (!next_line(rest, line) || trim_white_space(line) != "---") return fields;
    while (next_line(rest, line)) {
        line = trim_white_space(line);
        if (line == "---") break;
        // Splitting at the first colon keeps later ones in the value: "description: a: b" gives
        // "a: b".
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto* field = field_for(fields, trim_white_space(line.substr(0, colon)));
        if (!field) continue;
        // The inner trim bares the quotes, and the outer one drops blanks that stood inside them.
        const auto value = trim_white_space(strip_quotes(trim_white_space(line.substr(colon + 1))));
        // A repeated key overwrites the earlier value, but an empty repeat leaves it alone.
        if (!value.empty()) *field = std::string(value);
    }
    return fields;
}

}  // namespace orvane_lib::sync
