// The command runner's script lines on arbitrary bytes: every line reads as a blank, a command or
// a pause without crashing, a pause stays within its bounds, a command's name is one word, and
// every printed outcome stays on one line.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "backend/lib/invoke_script.hpp"
#include "fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace lib = orvane_lib::lib;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto line = text.substr(start, end - start);
        start = end + 1;
        auto step = lib::parse_script_line(line);
        if (!step) {
            fuzz::check(lib::script_output_line("error", "sleep", step.error()).find('\n') == std::string_view::npos,
                        "an error line spans several lines", line);
            continue;
        }
        if (const auto* pause = std::get_if<lib::ScriptSleep>(&*step))
            fuzz::check(pause->duration.count() >= 0 && pause->duration <= std::chrono::hours(1),
                        "a pause outside its bounds", line);
        if (const auto* call = std::get_if<lib::ScriptCommand>(&*step)) {
            fuzz::check(!call->command.empty() && call->command.find_first_of(" \t") == std::string::npos,
                        "a command name that is not one word", line);
            fuzz::check(lib::script_output_line("answer", call->command, call->json).find('\n') == std::string::npos,
                        "an answer line spans several lines", line);
        }
    }
    return 0;
}
