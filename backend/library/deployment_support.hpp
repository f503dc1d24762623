// Small pieces every deployment operation shares: the skill and deployment lookups with their
// refusal texts, the library folder of a skill, the new row's times, and the database text.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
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

}  // namespace orvane_lib::library
