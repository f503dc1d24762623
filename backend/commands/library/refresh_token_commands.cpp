// The hand-over of the session's refresh token between the front end and its store. The file work
// runs on the blocking pool (the table places these commands there); a failure of that work itself,
// as opposed to an error it reports, answers the command's own prefix and the failure's text.
#include <string>

#include "backend/cloud_session/refresh_token_store.hpp"
#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/library/task_failure.hpp"

namespace orvane_lib::commands::library {

CommandResult store_refresh_token(CommandCall& call) {
    TRY_ASSIGN(token, call.arg<std::string>("token"));
    // A refused token never starts the task, so no file is touched.
    TRY(cloud_session::validate_refresh_token(token));
    return run_with_failure_prefix("本地会话凭据写入任务失败: ", [&]() -> CommandResult {
        TRY(cloud_session::write_refresh_token_entry(token));
        return answer_null();
    });
}

CommandResult load_refresh_token(CommandCall&) {
    return run_with_failure_prefix("本地会话凭据读取任务失败: ", []() -> CommandResult {
        TRY_ASSIGN(token, cloud_session::read_refresh_token_entry());
        if (!token) return answer_null();
        return answer_json(*token);
    });
}

CommandResult delete_refresh_token(CommandCall&) {
    return run_with_failure_prefix("本地会话凭据删除任务失败: ", []() -> CommandResult {
        TRY(cloud_session::delete_refresh_token_entry());
        return answer_null();
    });
}

}  // namespace orvane_lib::commands::library
