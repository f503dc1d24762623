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

Reply<void> write_cloud_media_cache(CommandCall&, const WriteCloudMediaCacheRequest& request) {
    TRY_ASSIGN(app_data, paths::resolve_app_data_dir());
    return run_with_failure_prefix("素材缓存写入任务失败: ", [&]() -> Reply<void> {
        return session::write_media_cache_entry(app_data, request.reference, request.bytes);
    });
}

Reply<std::optional<std::vector<std::uint8_t>>> read_cloud_media_cache(CommandCall&,
                                                                       const ReadCloudMediaCacheRequest& request) {
    TRY_ASSIGN(app_data, paths::resolve_app_data_dir());
    return run_with_failure_prefix("素材缓存读取任务失败: ", [&]() -> Reply<std::optional<std::vector<std::uint8_t>>> {
        return session::read_media_cache_entry(app_data, request.reference);
    });
}

}  // namespace orvane_lib::commands::cloud_session
