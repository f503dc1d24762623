// Change notifications for folders, on inotify: a folder is watched alone (its direct entries) or
// with every real subfolder below it (links are not followed), and folders created or moved in
// below a recursive one are watched as they appear. One reader thread per watcher hands each
// change to the handler; dropping the watcher ends the thread and closes the descriptor.
//
// Only writes are subscribed to (creation, deletion, modification, attributes, close after
// writing, moves, and the folder's own deletion or move): a reader that rescans on every change
// would otherwise wake itself by reading.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_lib::platform {

// One change. `paths` is empty when the kernel dropped events (its queue overflowed) and no path
// can be named; otherwise it holds the changed entry as the watched root's path joined with the
// entry's path below it.
struct ChangeEvent {
    std::vector<std::filesystem::path> paths;
};

using ChangeHandler = std::function<void(std::expected<ChangeEvent, std::string>)>;

struct ChangeWatcherOptions {
    // Subfolders with a name it accepts are neither watched nor descended into.
    std::function<bool(std::string_view name)> skip_folder;
};

class ChangeWatcher {
public:
    // Starts the reader thread. The error is the system's text.
    static std::expected<std::unique_ptr<ChangeWatcher>, std::string> create(ChangeHandler handler,
                                                                             ChangeWatcherOptions options = {});
    ~ChangeWatcher();
    ChangeWatcher(const ChangeWatcher&) = delete;
    ChangeWatcher& operator=(const ChangeWatcher&) = delete;

    // Watches `root` (links in `root` itself followed). Fails, leaving nothing of this root
    // watched, when the root or, for a recursive root, any of its subfolders cannot be watched
    // for lack of watches (ENOSPC); other subfolders that cannot be watched are passed over.
    // A folder watched through several roots shares one kernel watch.
    std::expected<void, std::string> watch(const std::filesystem::path& root, bool recursive);

    // Kernel watches held now (one per distinct folder).
    std::size_t kernel_watch_count() const;

    struct Impl;

private:
    explicit ChangeWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane_lib::platform
