// The cover reference of a library skill's row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"

namespace orvane_lib::db {

// The reference exactly as given (its form is never checked); none clears it.
DbResult<void> set_library_skill_cover(Connection& c, std::string_view id,
                                       const std::optional<std::string>& cover_blob_ref);

}  // namespace orvane_lib::db
