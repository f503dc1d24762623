// Folder names for skills: a slug made from a human name that is safe as one folder name on
// Windows as well as Linux (the library may be shared with a Windows machine), made unique by the
// caller's own test.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvane_lib::sync {

// The base slug: characters other than ASCII letters, digits, "-", "." and "_" become "-", runs of
// "-" collapse, "-" and "." are trimmed from both ends, Windows device names (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9 before the first ".", any case) are defused, and an empty result is "skill".
// Letter case is kept.
std::string base_slug(std::string_view name);

// The base slug when `taken` calls it free, else the first free of base-2 ... base-999 (asked in
// that order), else base + "-" + 32 hexadecimal digits of a fresh UUID (not asked).
std::string allocate_unique_slug(std::string_view name, const std::function<bool(std::string_view)>& taken);

}  // namespace orvane_lib::sync
