// Small pieces every deployment operation shares: the skill and deployment lookups with their
// refusal texts, the library folder of a skill, the new row's times, and the database text.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/deployment.hpp"
#include "backend/records/library.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view library_record_missing_text = "库记录不存在";
inline constexpr std::string_view deployment_missing_text = "部署记录不存在";

// The database's error as the text a deployment operation answers.
std::string database_text(const db::DatabaseError& error);

// One reading of the clock as the RFC 3339 text new rows carry.
std::string deployment_time_text();

// The skill's row, or "库记录不存在", or the database's text.
std::expected<records::LibrarySkillRecord, std::string> load_skill_or_refuse(db::Connection& c,
                                                                             std::string_view library_skill_id);

// The deployment with this id among the skill's own rows, or "部署记录不存在".
std::expected<records::SkillDeploymentRecord, std::string> load_skill_deployment(db::Connection& c,
                                                                                 std::string_view library_skill_id,
                                                                                 std::string_view deployment_id);

// A place's parent folder and last name: "目标缺少父目录" / "目标缺少目录名".
struct PlaceParts {
    std::filesystem::path parent;
    std::string name;
};
std::expected<PlaceParts, std::string> split_place(const std::filesystem::path& place);

// Undoes a replacement before its row was written: removes what was built at `target` (judged by a
// probe against `expected`; nothing when the probe fails), then moves the parked old entry back.
// Failures of this clean-up are not reported.
void remove_built_and_restore(const std::filesystem::path& target, const std::optional<std::filesystem::path>& expected,
                              const std::optional<std::filesystem::path>& parked, const platform::fs::FsSteps& steps);

// Deletes the parked old entry once the row is written. A failure is only a warning naming it:
// the change itself is done and recorded.
void delete_parked_after_commit(const std::optional<std::filesystem::path>& parked, const platform::fs::FsSteps& steps);

}  // namespace orvane_lib::library
