// The skill media records: display style, cover and icon.
#include <optional>
#include <string>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/library_skill_cover.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::commands::library {

// The style arrives as a word and is stored as the value parsed from it, so a word that
// parse_display_style refuses never reaches the database.
Reply<void> set_library_skill_display_style_record(CommandCall& call,
                                                   const SetLibrarySkillDisplayStyleRecordRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    // The word is checked before the lock, so a bad word never waits on another command.
    TRY_ASSIGN(style, db::parse_display_style(request.display_style));
    TRY_ASSIGN(connection, db->connection.lock());
    // The database call has its own error type, so its error is turned into text for the Reply.
    // The parse error above needs no such step and passes through as it is.
    if (auto set = db::set_library_skill_display_style(*connection, request.library_skill_id, style); !set)
        return std::unexpected(set.error().to_string());
    return {};
}

Reply<void> set_library_skill_cover_record(CommandCall& call, const SetLibrarySkillCoverRecordRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    // The cover is stored as the reference given in the request; no blob is opened or checked in
    // this command.
    if (auto set = db::set_library_skill_cover(*connection, request.library_skill_id, request.cover_blob_ref); !set)
        return std::unexpected(set.error().to_string());
    return {};
}

Reply<void> set_library_skill_icon_record(CommandCall& call, const SetLibrarySkillIconRecordRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    // The source is fixed to Custom here and is not part of the request, so a caller of this
    // command cannot record an icon under another source. The cloud icon command goes through a
    // different function.
    if (auto set = db::set_library_skill_icon(*connection, request.library_skill_id, request.icon,
                                              records::IconSource::Custom);
        !set)
        return std::unexpected(set.error().to_string());
    return {};
}

}  // namespace orvane_lib::commands::library
