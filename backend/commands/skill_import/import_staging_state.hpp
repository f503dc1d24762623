// Fetched import sources kept between fetch_import_source and the import that uses them
// (argument key `stagingState`).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace orvane_lib::commands::skill_import {

struct ImportStagingState {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path> staged;  // staging id -> staged folder
};

}  // namespace orvane_lib::commands::skill_import
