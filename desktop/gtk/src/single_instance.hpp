// One running copy per user: the first copy holds a lock and listens on a local socket under
// $XDG_RUNTIME_DIR; a later copy connects there to ask it to show itself, then ends.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace desktop {

class SingleInstance {
public:
    static std::expected<SingleInstance, std::string> acquire(const std::string& identifier);
    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    ~SingleInstance();

    bool primary() const { return lock_fd_ >= 0; }
    // Second copy: tells the running copy that another start happened.
    void notify_primary();
    // First copy: calls `on_activate` on the main loop whenever another copy starts.
    void listen(std::function<void()> on_activate);

private:
    SingleInstance(std::filesystem::path folder, int lock_fd) : folder_(std::move(folder)), lock_fd_(lock_fd) {}
    std::filesystem::path folder_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::function<void()>* callback_ = nullptr;
};

}  // namespace desktop
