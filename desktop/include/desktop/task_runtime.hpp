// The task runtime: a worker pool for asynchronous commands and a separate pool for blocking
// work (unpacking, text recognition, file caches), so long blocking jobs never starve commands.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace desktop {

class ThreadPool {
public:
    ThreadPool(std::string name, std::size_t threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> job);
    // Waits until every job submitted so far has finished.
    void wait_idle();

private:
    void worker();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

class TaskRuntime {
public:
    TaskRuntime();
    // One task per asynchronous command call.
    void spawn(std::function<void()> task) { workers_.submit(std::move(task)); }
    void spawn_blocking(std::function<void()> job) { blocking_.submit(std::move(job)); }
    ThreadPool& compute();
    void wait_idle() {
        workers_.wait_idle();
        blocking_.wait_idle();
    }

private:
    ThreadPool workers_;
    ThreadPool blocking_;
    ThreadPool compute_;
};

}  // namespace desktop
