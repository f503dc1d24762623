#include "backend/sync/pool_batch.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane_lib::sync {
namespace {

// Shared by the calling thread and the pool threads that help it. Jobs are only touched through
// indices below their count, and the caller waits for every such index to finish, so a helper
// that starts late (even after the call returned) only ever sees an exhausted counter and never
// calls `job`, whose captures may be gone by then.
struct Batch {
    std::size_t count = 0;
    std::function<void(std::size_t)> job;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable all_done;

    void work() {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            job(i);
            if (done.fetch_add(1) + 1 == count) {
                std::lock_guard lock(mutex);
                all_done.notify_all();
            }
        }
    }
    // Only jobs some thread has already taken are waited for, and a taken job always finishes.
    void wait() {
        std::unique_lock lock(mutex);
        all_done.wait(lock, [this] { return done.load() == count; });
    }
};

}  // namespace

void run_pool_batch(std::size_t count, std::size_t threads, desktop::ThreadPool& pool,
                    const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    if (count == 1 || threads < 2) {
        for (std::size_t i = 0; i < count; ++i) job(i);
        return;
    }
    auto batch = std::make_shared<Batch>();
    batch->count = count;
    batch->job = job;
    const std::size_t helpers = std::min(threads, count) - 1;
    for (std::size_t i = 0; i < helpers; ++i) pool.submit([batch] { batch->work(); });
    batch->work();
    batch->wait();
}

std::size_t pool_batch_threads() {
    // The cores this process may run on (taskset, a container's share), not all the machine has:
    // threads beyond them only queue for the same cores.
    static const std::size_t threads = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            return static_cast<std::size_t>(CPU_COUNT(&allowed));
        return static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return threads;
}

}  // namespace orvane_lib::sync
