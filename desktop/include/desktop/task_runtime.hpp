// The task runtime: a worker pool for asynchronous commands, a separate pool for blocking work
// (unpacking, text recognition, file caches), so long blocking jobs never starve commands, and a
// compute pool for CPU-parallel work inside a command.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace desktop {

// Where a command runs.
enum class Pool {
    Main,      // to its end inside the dispatcher, on the main thread
    Worker,    // a task of its own on the worker pool
    Blocking,  // a task of its own on the blocking pool: it waits on files, processes or the network
};

// "main", "worker" or "blocking".
std::string_view pool_name(Pool pool);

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
    std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    std::size_t waiting_ = 0;  // threads waiting for a job
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

class TaskRuntime {
public:
    TaskRuntime();
    // One task per asynchronous command call.
    void spawn(std::function<void()> task) { workers_.submit(std::move(task)); }
    void spawn_blocking(std::function<void()> job) { blocking_.submit(std::move(job)); }
    // One thread per processor, for work that a command splits into parts and waits for.
    ThreadPool& compute();
    // A thread of its own for work that mostly waits (a screen capture watching the clipboard, a
    // delivery waiting for its acknowledgement), so that it never queues behind pool work. False
    // when the system refuses the thread. The host waits for these too before it goes away.
    bool spawn_thread(std::function<void()> job);
    // Set when the host is about to go: long waits of own threads end at their next check.
    void request_stop() { stop_requested_.store(true); }
    bool stop_requested() const { return stop_requested_.load(); }
    void wait_idle() {
        workers_.wait_idle();
        blocking_.wait_idle();
        compute_.wait_idle();
        wait_threads(std::nullopt);
    }
    // Like wait_idle for the own threads alone, at most `limit`; true when none is left.
    bool wait_threads(std::optional<std::chrono::milliseconds> limit);

private:
    std::mutex threads_mutex_;
    std::condition_variable threads_done_;
    std::size_t own_threads_ = 0;
    std::atomic<bool> stop_requested_{false};
    ThreadPool workers_;
    ThreadPool blocking_;
    ThreadPool compute_;
};

}  // namespace desktop
