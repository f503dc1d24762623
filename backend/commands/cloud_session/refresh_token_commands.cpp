// The hand-over of the session's refresh token between the front end and its store. The file work
// runs on the blocking pool (the table places these commands there); a failure of that work itself,
// as opposed to an error it reports, answers the command's own prefix and the failure's text.
#include <string>

#include "backend/cloud_session/refresh_token_store.hpp"
#include "backend/commands/cloud_session/cloud_session_commands.hpp"
#include "backend/commands/task_failure.hpp"

namespace orvane_lib::commands::cloud_session {

namespace session = ::orvane_lib::cloud_session;

CommandResult store_refresh_token(CommandCall& call) {
    TRY_ASSIGN(token, call.arg<std::string>("token"));
    // A refused token never starts the task, so no file is touched.
    TRY(session::validate_refresh_token(token));
    return run_with_failure_prefix("本地会话凭据写入任务失败: ", [&]() -> CommandResult {
        TRY(session::write_refresh_token_entry(token));
        return answer_null();
    });
}

CommandResult load_refresh_token(CommandCall&) {
    return run_with_failure_prefix("本地会话凭据读取任务失败: ", []() -> CommandResult {
        TRY_ASSIGN(token, session::read_refresh_token_entry());
        if (!token) return answer_null();
        return answer_json(*token);
    });
}

CommandResult delete_refresh_token(CommandCall&) {
    return run_with_failure_prefix("本地会话凭据删除任务失败: ", []() -> CommandResult {
        TRY(session::delete_refresh_token_entry());
        return answer_null();
    });
}

}  // namespace orvane_lib::commands::cloud_session
