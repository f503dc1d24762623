/*
 * Turns one script line into a blank, a pause or a command, and formats an outcome as one output
 * line. It keeps no state between lines.
 */
#include "backend/lib/invoke_script.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace orvane_lib::lib {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::expected<ScriptStep, std::string> parse_script_line(std::string_view line) {
    // Dropped first because trim does not count a carriage return as white space.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') return ScriptBlank{};
    std::size_t end = 0;
    while (end < line.size() && !is_space(line[end])) ++end;
    const auto word = line.substr(0, end);
    const auto rest = trim(line.substr(end));
    if (word == "sleep") {
        double seconds = -1;
        const auto* first = rest.data();
        const auto* last = rest.data() + rest.size();
        // The fixed format takes no exponent. Comparing stop with last refuses trailing text such
        // as "5s", and the finite test is needed because from_chars accepts "inf" and "nan".
        auto [stop, error] = std::from_chars(first, last, seconds, std::chars_format::fixed);
        if (rest.empty() || error != std::errc{} || stop != last || !std::isfinite(seconds) || seconds < 0 ||
            seconds > kLongestScriptSleepSeconds)
            return std::unexpected(fmt::format("sleep needs a number of seconds from 0 to 3600: {}", rest));
        // Rounded to whole microseconds: "1.5" becomes 1500000.
        return ScriptSleep{std::chrono::microseconds(static_cast<std::int64_t>(std::llround(seconds * 1e6)))};
    }
    // The rest of the line is kept as written, inner spaces included; whether it is valid JSON is
    // not checked here.
    return ScriptCommand{std::string(word), rest.empty() ? std::string("{}") : std::string(rest)};
}

std::string script_output_line(std::string_view kind, std::string_view name, std::string_view text) {
    std::string out;
    // Counts the two spaces; each escaped line break adds one character beyond this.
    out.reserve(kind.size() + name.size() + text.size() + 2);
    out.append(kind).append(" ").append(name).append(" ");
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

}  // namespace orvane_lib::lib
