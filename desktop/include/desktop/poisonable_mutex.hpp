// A mutex around a value that marks itself poisoned when an exception leaves a section that held
// it, so later users learn that the guarded value may be half-changed instead of using it.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>

namespace desktop {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class PoisonableMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {
            other.owner_ = nullptr;
        }
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        friend class PoisonableMutex;
        Guard(PoisonableMutex* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
        PoisonableMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    PoisonableMutex() = default;
    explicit PoisonableMutex(T value) : value_(std::move(value)) {}

    // Blocks until the lock is free; fails when an earlier holder left by an exception.
    std::expected<Guard, std::string> lock() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (poisoned_.load()) return std::unexpected(std::string(kPoisonedLockText));
        return Guard(this, std::move(lock));
    }

    bool is_poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace desktop
