/*
 * Gives the deployment operations their lookups with one kind of error, plain text. Database
 * errors are turned into text here and an absent row becomes a fixed refusal, so a caller gets
 * either a record or a message to answer with.
 */
#include "backend/library/deployment_support.hpp"

#include <chrono>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/identity_index.hpp"
#include "backend/platform/fs.hpp"

namespace orvane_lib::library {

std::string database_text(const db::DatabaseError& error) { return error.to_string(); }

std::string deployment_time_text() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::expected<records::LibrarySkillRecord, std::string> load_skill_or_refuse(db::Connection& c,
                                                                             std::string_view library_skill_id) {
    auto skill = db::load_library_skill(c, library_skill_id);
    if (!skill) return std::unexpected(database_text(skill.error()));
    // There are two layers to unwrap: the outer one tells whether the query worked, the inner one
    // whether a row was found.
    if (!*skill) return std::unexpected(std::string(library_record_missing_text));
    return std::move(**skill);
}

std::expected<records::SkillDeploymentRecord, std::string> load_skill_deployment(db::Connection& c,
                                                                                 std::string_view library_skill_id,
                                                                                 std::string_view deployment_id) {
    auto rows = db::list_skill_deployments(c, library_skill_id);
    if (!rows) return std::unexpected(database_text(rows.error()));
    // The search covers this skill's rows alone, so an id that belongs to another skill's
    // deployment is refused as missing.
    for (auto& row : *rows)
        if (row.id == deployment_id) return std::move(row);
    return std::unexpected(std::string(deployment_missing_text));
}

std::expected<PlaceParts, std::string> split_place(const std::filesystem::path& place) {
    // The parent is checked first, so a place lacking both parts is reported as having no parent.
    auto parent = platform::fs::parent_of(place);
    if (!parent || parent->empty()) return std::unexpected(std::string("目标缺少父目录"));
    auto name = platform::fs::last_component(place);
    if (!name || name->empty()) return std::unexpected(std::string("目标缺少目录名"));
    return PlaceParts{std::move(*parent), std::move(*name)};
}

}  // namespace orvane_lib::library
