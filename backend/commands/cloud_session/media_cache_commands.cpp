// The cache of cloud media in the app data folder, keyed by the media's reference. The file work
// runs on the blocking pool (the table places these commands there).
#include <cstdint>
#include <string>
#include <vector>

#include "backend/cloud_session/media_cache.hpp"
#include "backend/commands/cloud_session/cloud_session_commands.hpp"
#include "backend/commands/task_failure.hpp"
#include "backend/paths/app_data_dir.hpp"

namespace orvane_lib::commands::cloud_session {

namespace session = ::orvane_lib::cloud_session;

CommandResult write_cloud_media_cache(CommandCall& call) {
    TRY_ASSIGN(reference, call.arg<std::string>("reference"));
    TRY_ASSIGN(bytes, call.arg<std::vector<std::uint8_t>>("bytes"));
    TRY_ASSIGN(app_data, paths::resolve_app_data_dir());
    return run_with_failure_prefix("素材缓存写入任务失败: ", [&]() -> CommandResult {
        TRY(session::write_media_cache_entry(app_data, reference, bytes));
        return answer_null();
    });
}

CommandResult read_cloud_media_cache(CommandCall& call) {
    TRY_ASSIGN(reference, call.arg<std::string>("reference"));
    TRY_ASSIGN(app_data, paths::resolve_app_data_dir());
    return run_with_failure_prefix("素材缓存读取任务失败: ", [&]() -> CommandResult {
        TRY_ASSIGN(bytes, session::read_media_cache_entry(app_data, reference));
        if (!bytes) return answer_null();
        return answer_json(*bytes);
    });
}

}  // namespace orvane_lib::commands::cloud_session
