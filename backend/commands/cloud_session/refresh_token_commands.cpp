// The hand-over of the session's refresh token between the front end and its store. The file work
// runs on the blocking pool (the table places these commands there); a failure of that work itself,
// as opposed to an error it reports, answers the command's own prefix and the failure's text.
#include <string>

#include "backend/cloud_session/refresh_token_store.hpp"
#include "backend/commands/cloud_session/cloud_session_commands.hpp"
#include "backend/commands/task_failure.hpp"

namespace orvane_lib::commands::cloud_session {

namespace session = ::orvane_lib::cloud_session;

Reply<void> store_refresh_token(CommandCall&, const StoreRefreshTokenRequest& request) {
    // A refused token never starts the task, so no file is touched.
    TRY(session::validate_refresh_token(request.token));
    return run_with_failure_prefix("本地会话凭据写入任务失败: ", [&]() -> Reply<void> {
        return session::write_refresh_token_entry(request.token);
    });
}

Reply<std::optional<std::string>> load_refresh_token(CommandCall&) {
    return run_with_failure_prefix("本地会话凭据读取任务失败: ", []() -> Reply<std::optional<std::string>> {
        return session::read_refresh_token_entry();
    });
}

Reply<void> delete_refresh_token(CommandCall&) {
    return run_with_failure_prefix(
        "本地会话凭据删除任务失败: ", []() -> Reply<void> { return session::delete_refresh_token_entry(); });
}

}  // namespace orvane_lib::commands::cloud_session
