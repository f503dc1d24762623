// The managed states that commands take by key. Each is registered once: ScanWatcherState and
// CaptureState by the builder, the others by the set-up hook once the database is open.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace orvane_lib::commands {

// Whether the page of "main" has reported its first frame (main_window_ready). Only the first report
// shows main, and the start's fallback shows it only when none came: a main the user has closed to
// the tray since stays hidden.
struct MainWindowReported {
    std::atomic<bool> reported = false;
};

// The library root folder (argument key `libraryRoot`).
struct LibraryRoot {
    std::filesystem::path path;
};

// The device key text (argument key `deviceKey`): "v2:" and 64 hexadecimal digits. Made when a
// command first asks for it: making it loads the digest's library, which most commands never need.
class DeviceKey {
public:
    explicit DeviceKey(std::string value) : value_(std::move(value)) {
        std::call_once(made_, [] {});
    }
    explicit DeviceKey(std::function<std::string()> make) : make_(std::move(make)) {}
    DeviceKey(const DeviceKey& other) : DeviceKey(other.value()) {}
    DeviceKey& operator=(const DeviceKey&) = delete;

    const std::string& value() const {
        std::call_once(made_, [this] {
            value_ = make_();
            make_ = nullptr;
        });
        return value_;
    }

private:
    mutable std::once_flag made_;
    mutable std::function<std::string()> make_;
    mutable std::string value_;
};

}  // namespace orvane_lib::commands
