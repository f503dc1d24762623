/*
 * Makes paths into valid UTF-8 text, and for the display form also strips Windows prefixes and
 * trailing separators.
 */
#include "backend/text/display_path.hpp"

#include "backend/text/unicode_text.hpp"

namespace orvane_lib::text {

std::string path_to_text_lossy(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

std::string path_to_display_string(std::string_view path_text) {
    std::string text = to_valid_utf8(path_text);
    constexpr std::string_view kUncPrefix = R"(\\?\UNC\)";
    constexpr std::string_view kVerbatimPrefix = R"(\\?\)";
    // The longer prefix is tested first because it begins with the shorter one: \\?\UNC\srv\x must
    // become \\srv\x, not UNC\srv\x.
    if (text.starts_with(kUncPrefix)) {
        text.replace(0, kUncPrefix.size(), R"(\\)");
    } else if (text.starts_with(kVerbatimPrefix)) {
        text.erase(0, kVerbatimPrefix.size());
    }
    while (text.size() >= 2 && (text.back() == '\\' || text.back() == '/')) {
        // "C:\\" loses one separator and stops at "C:\".
        if (text.size() == 3 && text[1] == ':') break;
        text.pop_back();
    }
    return text;
}

}  // namespace orvane_lib::text
