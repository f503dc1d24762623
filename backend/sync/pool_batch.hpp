// Running a batch of independent jobs on the compute pool while the calling thread works on it too.
// The call returns once every job of this batch is done; other work on the pool is never waited
// for, so a caller that runs on the pool itself cannot wait on a helper the pool has not started.
#pragma once

#include <cstddef>
#include <functional>

#include "desktop/task_runtime.hpp"

namespace orvane_lib::sync {

// Runs job(0) .. job(count - 1), each exactly once, on up to `threads` threads (the caller's
// included; pool helpers are asked for only when there is more than one job). `job` must not throw.
void run_pool_batch(std::size_t count, std::size_t threads, desktop::ThreadPool& pool,
                    const std::function<void(std::size_t)>& job);

// The pool's size as the batches use it: one thread per processor.
std::size_t pool_batch_threads();

}  // namespace orvane_lib::sync
