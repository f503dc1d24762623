// The error a fallible step hands up when its callers need more than the text: what kind of
// failure it is, the number the failing layer gave it (errno, SQLite's result code) where it has
// one, and the text the user sees. Each layer's own error becomes one through its `to_error`
// (found by argument-dependent lookup beside that error), so a caller that `TRY`s a step of
// another layer needs no conversion of its own. The text is the layer's text unchanged: the
// rejections users and the tests see do not depend on the road an error took.
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace orvane_lib {

struct Error {
    enum class Kind {
        Text,      // a text a step wrote itself
        Os,        // an operating-system error (std::error_code)
        Sqlite,    // SQLite refused a statement
        Json,      // a JSON text or value could not be read or written
        Database,  // the database layer's own refusal
    };
    Kind kind = Kind::Text;
    std::optional<int> code;  // errno for Os, SQLite's result code for Sqlite
    std::string text;

    static Error from_text(std::string text) { return {Kind::Text, std::nullopt, std::move(text)}; }
};

inline Error to_error(std::string text) { return Error::from_text(std::move(text)); }
inline Error to_error(Error error) { return error; }
// The text as platform::os_error_text writes it; errno's number as the code where the error is
// one of the system's (not for the path checks' own category).
Error to_error(const std::error_code& ec);

}  // namespace orvane_lib
