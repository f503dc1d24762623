// Fetched import sources kept between fetch_import_source and the import that uses them
// (argument key `stagingState`).
#pragma once

#include "backend/skill_import/staging.hpp"

namespace orvane_lib::commands::skill_import {

using ImportStagingState = orvane_lib::skill_import::ImportStagingState;

}  // namespace orvane_lib::commands::skill_import
