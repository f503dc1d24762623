// One running copy per user: the first copy holds a lock and listens on a local socket under
// $XDG_RUNTIME_DIR; a later copy connects there to ask it to show itself, then ends.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace desktop {

class SingleInstance {
public:
    static std::expected<SingleInstance, std::string> acquire(const std::string& identifier);
    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    ~SingleInstance();

    bool primary() const { return lock_fd_ >= 0; }
    // Second copy: tells the running copy that another start happened. False when no running copy
    // took the whole message.
    bool notify_primary();
    // First copy: calls `on_activate` on the main loop whenever another copy starts, once that
    // copy's whole message has been read.
    void listen(std::function<void()> on_activate);

    struct Listener;

private:
    SingleInstance(std::filesystem::path folder, int lock_fd);
    std::filesystem::path folder_;
    int lock_fd_ = -1;
    std::unique_ptr<Listener> listener_;
};

// Writes all of `bytes` to a connected socket without raising SIGPIPE: a peer that has gone makes
// this return false instead of ending the process.
bool send_all(int socket, std::string_view bytes);

}  // namespace desktop
