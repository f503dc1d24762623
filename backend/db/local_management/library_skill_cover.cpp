/*
 * Overwrites the cover reference of one library skill and stamps its update time; an id that
 * matches no row still succeeds.
 */
#include "backend/db/local_management/library_skill_cover.hpp"

#include "backend/text/try.hpp"

namespace orvane_lib::db {

DbResult<void> set_library_skill_cover(Connection& c, std::string_view id,
                                       const std::optional<std::string>& cover_blob_ref) {
    TRY(c.execute("UPDATE library_skills SET cover_blob_ref = ?2, updated_at = datetime('now') WHERE id = ?1", id,
                  cover_blob_ref));
    return {};
}

}  // namespace orvane_lib::db
