// The pool that manifest builds hash on in tests, as the task runtime's compute pool is handed
// down to them in the application.
#pragma once

#include <algorithm>
#include <thread>

#include "desktop/task_runtime.hpp"

namespace testsupport {

inline desktop::ThreadPool& compute_pool() {
    static desktop::ThreadPool pool("test-compute", std::max(2u, std::thread::hardware_concurrency()));
    return pool;
}

}  // namespace testsupport
