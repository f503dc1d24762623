// The lock every process of the program holds on its data folder for as long as it lives.
//
// Each process holds it shared, so any number can work side by side. A process that can take it
// exclusively at its start is the only one there, and only then may it treat what it finds
// half-done (open journal rows, staging folders, parked entries) as left by a process that
// stopped: anything else could belong to a live process that is still working on it.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>

#include "backend/platform/fd.hpp"

namespace orvane_lib::platform {

class DataFolderLock {
public:
    // Opens (creating it when missing) the lock file in `folder` and takes the lock: exclusively
    // when no other process holds it, else shared, waiting while a sole process still holds it
    // exclusively (its start-up clean-ups are running).
    static std::expected<DataFolderLock, std::error_code> take(const std::filesystem::path& folder);

    // Whether this process holds the folder alone (until share()).
    bool sole() const { return sole_; }
    // Turns an exclusive hold into a shared one, letting other processes in.
    std::expected<void, std::error_code> share();

private:
    DataFolderLock(Fd fd, bool sole) : fd_(std::move(fd)), sole_(sole) {}

    Fd fd_;
    bool sole_ = false;
};

inline constexpr const char* data_folder_lock_file_name = "orvane.lock";

}  // namespace orvane_lib::platform
