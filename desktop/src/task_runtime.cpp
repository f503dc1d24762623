#include "desktop/task_runtime.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "desktop/logging.hpp"

namespace desktop {

// Threads start as work arrives, up to `threads`: a pool that is never busy costs no stacks.
ThreadPool::ThreadPool(std::string name, std::size_t threads) : name_(std::move(name)), max_threads_(threads) {
    threads_.reserve(threads);
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Every queued job has a waiting thread to take it, as long as the pool may grow: a job
        // never waits behind another while the pool has room.
        if (jobs_.size() > waiting_ && threads_.size() < max_threads_) {
            try {
                threads_.emplace_back([this] { worker(); });
            } catch (const std::system_error& e) {
                if (threads_.empty()) throw;  // nothing would ever run the job
                log::target("desktop::runtime")
                    ->warn("{} pool stays at {} threads: {}", name_, threads_.size(), e.what());
            }
        }
    }
    wake_.notify_one();
}

void ThreadPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void ThreadPool::worker() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --waiting_;
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
        }
        // A task that throws is a programming error; it must not take the worker down with it.
        try {
            job();
        } catch (const std::exception& e) {
            log::target("desktop::runtime")->error("task on {} pool failed: {}", name_, e.what());
        } catch (...) {
            log::target("desktop::runtime")->error("task on {} pool failed", name_);
        }
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (jobs_.empty() && running_ == 0) idle_.notify_all();
        }
    }
}

std::string_view pool_name(Pool pool) {
    switch (pool) {
        case Pool::Main: return "main";
        case Pool::Worker: return "worker";
        case Pool::Blocking: return "blocking";
    }
    return "main";
}

TaskRuntime::TaskRuntime()
    : workers_("worker", std::max<std::size_t>(2, std::thread::hardware_concurrency())),
      blocking_("blocking", 8),
      compute_("compute", std::max<std::size_t>(1, std::thread::hardware_concurrency())) {}

ThreadPool& TaskRuntime::compute() { return compute_; }

bool TaskRuntime::spawn_thread(std::function<void()> job) {
    {
        std::lock_guard lock(threads_mutex_);
        ++own_threads_;
    }
    auto finished = [this] {
        std::lock_guard lock(threads_mutex_);
        if (--own_threads_ == 0) threads_done_.notify_all();
    };
    try {
        std::thread([job = std::move(job), finished]() mutable {
            try {
                job();
            } catch (const std::exception& e) {
                log::target("desktop::runtime")->error("own thread failed: {}", e.what());
            } catch (...) {
                log::target("desktop::runtime")->error("own thread failed");
            }
            // What the job holds goes before the host may learn that nothing runs any more.
            job = nullptr;
            finished();
        }).detach();
    } catch (const std::system_error& e) {
        log::target("desktop::runtime")->error("cannot start a thread: {}", e.what());
        finished();
        return false;
    }
    return true;
}

bool TaskRuntime::wait_threads(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock lock(threads_mutex_);
    if (!limit) {
        threads_done_.wait(lock, [this] { return own_threads_ == 0; });
        return true;
    }
    return threads_done_.wait_for(lock, *limit, [this] { return own_threads_ == 0; });
}

}  // namespace desktop
