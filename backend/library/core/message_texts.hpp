// The pieces the library's messages and rows are made of: a path as the user reads it, the text of
// an operating system error and of a database error, and the time now as the rows store it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "backend/db/database_error.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/text/display_path.hpp"

namespace orvane_lib::library {

inline std::string shown(const std::filesystem::path& p) { return text::path_to_text_lossy(p); }
inline std::string os_text(const std::error_code& ec) { return platform::os_error_text(ec); }
inline std::string db_text(const db::DatabaseError& e) { return e.to_string(); }
inline std::string now_text() { return rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace orvane_lib::library
