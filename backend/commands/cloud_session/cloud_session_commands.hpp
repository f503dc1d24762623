// The cloud session's local keeping: the refresh token handed over between the front end and its
// store, and the cache of cloud media.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::cloud_session {

CommandResult delete_refresh_token(CommandCall&);
CommandResult load_refresh_token(CommandCall&);
CommandResult read_cloud_media_cache(CommandCall&);
CommandResult store_refresh_token(CommandCall&);
CommandResult write_cloud_media_cache(CommandCall&);

}  // namespace orvane_lib::commands::cloud_session
