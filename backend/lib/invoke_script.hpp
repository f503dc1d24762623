// The line format of the command runner's script mode: each line is a command with its JSON
// arguments, a pause, a comment or blank; each outcome is printed as one line.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace orvane_lib::lib {

struct ScriptCommand {
    std::string command;
    std::string json;  // "{}" when the line gives none
};
struct ScriptSleep {
    std::chrono::microseconds duration;
};
struct ScriptBlank {};  // empty, white space only, or a comment starting with "#"

using ScriptStep = std::variant<ScriptBlank, ScriptCommand, ScriptSleep>;

// Pauses longer than this are refused: a script that stops for a day is a typing error.
inline constexpr double kLongestScriptSleepSeconds = 3600;

// "<command> [<json>]" or "sleep <seconds>" (a decimal number, fractions allowed), with a trailing
// carriage return dropped. Errors: "sleep needs a number of seconds from 0 to 3600: {text}".
std::expected<ScriptStep, std::string> parse_script_line(std::string_view line);

// "{kind} {name} {text}" on one line: line breaks inside `text` become the two characters "\n"
// (or "\r"), so every outcome stays a single line.
std::string script_output_line(std::string_view kind, std::string_view name, std::string_view text);

}  // namespace orvane_lib::lib
