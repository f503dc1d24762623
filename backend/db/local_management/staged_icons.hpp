// Icon and cover bytes kept on this machine until they are uploaded, addressed by their SHA-256
// digest and referred to as "local:" + 64 hex digits. Unlike the other repository operations,
// the two staging operations take the database state and lock it themselves, only around their
// one statement: the commands that call them run on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/db/database_state.hpp"

namespace orvane_lib::db {

// The staged bytes under exactly this digest text (compared verbatim).
DbResult<std::optional<std::vector<std::uint8_t>>> load_staged_icon_bytes(Connection& c, std::string_view hash);

// Stores the bytes once (a repeat leaves the first row untouched) and returns their reference.
// Fails with "图标字节为空", the poisoned-lock text, or the database error's text.
std::expected<std::string, std::string> stage_icon_bytes(DatabaseState& state, const std::vector<std::uint8_t>& bytes);

// Fails with "非法的暂存图标引用: {reference}", the poisoned-lock text, the database error's text,
// or "暂存图标不存在: {reference}".
std::expected<std::vector<std::uint8_t>, std::string> read_staged_icon_bytes(DatabaseState& state,
                                                                             std::string_view reference);

}  // namespace orvane_lib::db
