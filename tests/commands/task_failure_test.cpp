// Blocking work whose own failure answers the command's prefix, while the errors it reports pass
// unchanged.
#include <stdexcept>

#include <gtest/gtest.h>

#include "backend/commands/task_failure.hpp"

namespace {

using orvane_lib::commands::CommandResult;
using orvane_lib::commands::run_with_failure_prefix;

// A returned error and a thrown exception take different routes: the first comes back word for
// word, the second is caught and turned into an error value.
TEST(TaskFailure, OnlyAFailureOfTheWorkItselfTakesThePrefix) {
    EXPECT_EQ(run_with_failure_prefix("P: ", []() -> CommandResult { return "null"; }), CommandResult("null"));
    EXPECT_EQ(run_with_failure_prefix("P: ", []() -> CommandResult { return std::unexpected("own text"); }),
              CommandResult(std::unexpected("own text")));
    // The message of a std::exception follows the prefix directly, so the prefix has to bring its
    // own separator, here a colon and a space.
    EXPECT_EQ(run_with_failure_prefix(
                  "本地会话凭据读取任务失败: ", []() -> CommandResult { throw std::runtime_error("worker lost"); }),
              CommandResult(std::unexpected("本地会话凭据读取任务失败: worker lost")));
    // An int carries no message to append, so a fixed text fills its place.
    EXPECT_EQ(run_with_failure_prefix("P: ", []() -> CommandResult { throw 7; }),
              CommandResult(std::unexpected("P: unknown failure")));
}

}  // namespace
