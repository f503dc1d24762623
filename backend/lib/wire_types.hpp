// The TypeScript types of everything that crosses the command channel, as the page's bridge
// imports them (frontend/src/bridge/wire.generated.ts): the records and enumerations that commands
// read and answer, and the names of the commands. `quillmere-invoke --schema` prints them; the
// build and a test hold the committed file to it (scripts/wire-types).
#pragma once

#include <expected>
#include <string>

namespace orvane_lib::lib {

// The whole generated file; an error names the records that could not be written.
std::expected<std::string, std::string> wire_types_typescript();

}  // namespace orvane_lib::lib
