// The skill media records: display style, cover and icon.
#include <optional>
#include <string>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/library_skill_cover.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::commands::library {

CommandResult set_library_skill_display_style_record(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(display_style, call.arg<std::string>("displayStyle"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    // The word is checked before the lock, so a bad word never waits on another command.
    TRY_ASSIGN(style, db::parse_display_style(display_style));
    TRY_ASSIGN(connection, db->connection.lock());
    if (auto set = db::set_library_skill_display_style(*connection, library_skill_id, style); !set)
        return std::unexpected(set.error().to_string());
    return answer_null();
}

CommandResult set_library_skill_cover_record(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(cover_blob_ref, call.arg<std::optional<std::string>>("coverBlobRef"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    if (auto set = db::set_library_skill_cover(*connection, library_skill_id, cover_blob_ref); !set)
        return std::unexpected(set.error().to_string());
    return answer_null();
}

CommandResult set_library_skill_icon_record(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(icon, call.arg<std::string>("icon"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    if (auto set = db::set_library_skill_icon(*connection, library_skill_id, icon, records::IconSource::Custom); !set)
        return std::unexpected(set.error().to_string());
    return answer_null();
}

}  // namespace orvane_lib::commands::library
