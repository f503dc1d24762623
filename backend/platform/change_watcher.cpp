/*
 * Turns inotify events into handler calls that carry full paths. watch() fills a table from kernel
 * watch descriptor to registrations on the caller's thread; the reader thread looks each event up
 * there, extends or trims the table as subfolders come and go, then calls the handler. One mutex
 * guards the table and the root counter and is not held while the handler runs. An eventfd ends
 * the reader's wait so that the destructor can join it.
 */
#include "backend/platform/change_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "backend/platform/fd.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::platform {

using std::filesystem::path;

namespace {

// Adding a folder again replaces the event mask of its existing watch, so every root has to ask
// for this same set.
constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// One root's claim on a kernel watch: several roots can watch one folder through one descriptor.
struct Registration {
    int root = 0;
    path folder;  // the root's path joined with the folder's path below it
    // Whether new subfolders are picked up for this root; roots sharing a descriptor can differ in
    // it.
    bool recursive = false;
};

}  // namespace

struct ChangeWatcher::Impl {
    Fd inotify;
    Fd wake;
    ChangeHandler handler;
    ChangeWatcherOptions options;
    mutable std::mutex mutex;
    // Keyed by watch descriptor. No list is empty while the mutex is free, which handle() relies
    // on when it takes the first registration.
    std::unordered_map<int, std::vector<Registration>> watches;
    int next_root = 0;
    std::thread reader;

    // Runs without the mutex on the reader thread and on threads calling watch(), so the predicate
    // must bear concurrent calls.
    bool skipped(std::string_view name) const { return options.skip_folder && options.skip_folder(name); }

    std::expected<void, std::error_code> add(const path& folder, int root, bool recursive, bool follow) {
        const std::uint32_t mask = kChangeMask | IN_ONLYDIR | (follow ? 0U : IN_DONT_FOLLOW);
        // Returns the descriptor already in use when the folder is watched, so a second root's
        // claim joins the same list. IN_ONLYDIR refuses anything that is not a folder.
        const int wd = ::inotify_add_watch(inotify.get(), folder.c_str(), mask);
        if (wd < 0) return std::unexpected(fs::last_errno_code());
        std::lock_guard lock(mutex);
        watches[wd].push_back({root, folder, recursive});
        return {};
    }

    // Drops the root's registrations (only those at or below `below` when given); kernel watches
    // nobody holds any more are removed.
    void drop(int root, const path* below) {
        std::lock_guard lock(mutex);
        for (auto it = watches.begin(); it != watches.end();) {
            std::erase_if(it->second, [&](const Registration& r) {
                return r.root == root && (!below || fs::starts_with_components(r.folder, *below));
            });
            // Removing a watch makes the kernel queue an IN_IGNORED event; handle() finds no entry
            // for it and returns.
            if (it->second.empty()) {
                ::inotify_rm_watch(inotify.get(), it->first);
                it = watches.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Watches every real subfolder below `top` for `root`. Only running out of watches fails.
    std::expected<void, std::error_code> add_subfolders(const path& top, int root) {
        std::deque<path> pending{top};
        while (!pending.empty()) {
            const path folder = std::move(pending.front());
            pending.pop_front();
            auto listing = fs::list_dir(folder);
            // The folder may have vanished or be unreadable; its siblings are still walked.
            if (!listing) continue;
            for (const auto& entry : listing->entries) {
                if (entry.type != fs::EntryType::Directory || skipped(entry.name)) continue;
                path child = folder / entry.name;
                // Watched before it is listed, so a subfolder made in between shows up as an
                // event, in the listing, or both.
                if (auto added = add(child, root, true, false); !added) {
                    if (added.error() == std::errc::no_space_on_device) return added;
                    continue;
                }
                pending.push_back(std::move(child));
            }
        }
        return {};
    }

    void handle(const inotify_event& event) {
        // An overflow event belongs to no watch (its descriptor is -1), so it must be handled
        // before the lookup.
        if (event.mask & IN_Q_OVERFLOW) {
            handler(ChangeEvent{});
            return;
        }
        // The name field is padded with NUL bytes: "a.txt" in a 16-byte field gives 5 characters.
        // Events about the watched folder itself have no name.
        const std::string_view name = event.len ? std::string_view(event.name, ::strnlen(event.name, event.len)) : "";
        std::vector<Registration> regs;
        {
            std::lock_guard lock(mutex);
            auto it = watches.find(event.wd);
            if (it == watches.end()) return;
            // The kernel has already dropped this watch, for example because the folder was
            // deleted; only the table entry is left to remove.
            if (event.mask & IN_IGNORED) {
                watches.erase(it);
                return;
            }
            // Copied so that the lock ends here: add() and drop() below take the same
            // non-recursive mutex.
            regs = it->second;
        }
        const bool folder_event = (event.mask & IN_ISDIR) != 0 && !name.empty();
        // A new folder may already have contents: when a/b is made in one go, b can exist before a
        // is watched, so the subfolders are listed too.
        if (folder_event && (event.mask & (IN_CREATE | IN_MOVED_TO)) && !skipped(name)) {
            for (const auto& r : regs) {
                if (!r.recursive) continue;
                const path child = r.folder / name;
                if (add(child, r.root, true, false)) (void)add_subfolders(child, r.root);
            }
        }
        // A kernel watch follows the folder, not its path, and would go on reporting under the old
        // one. A rename inside the root drops the old path here and adds the new one on
        // IN_MOVED_TO.
        if (folder_event && (event.mask & IN_MOVED_FROM)) {
            for (const auto& r : regs) {
                if (!r.recursive) continue;
                const path child = r.folder / name;
                drop(r.root, &child);
            }
        }
        // One event gives one call, with the path as the earliest remaining registration spells
        // it.
        const auto& first = regs.front();
        handler(ChangeEvent{{name.empty() ? first.folder : first.folder / name}});
    }

    void run() {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
        std::array<pollfd, 2> fds{pollfd{inotify.get(), POLLIN, 0}, pollfd{wake.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                // A failure is handed over once and ends the thread; no further changes are
                // reported after it.
                handler(std::unexpected(last_os_error_text()));
                return;
            }
            // Looked at before the inotify descriptor, so shutdown does not wait for queued
            // events.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const auto n = ::read(inotify.get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                handler(std::unexpected(last_os_error_text()));
                return;
            }
            // Events vary in length: a 16-byte header with a 16-byte name field puts the next one
            // 32 bytes on.
            for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
                // The kernel pads each name so that the next event is aligned.
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                handle(*event);
                at += sizeof(inotify_event) + event->len;
            }
        }
    }
};

ChangeWatcher::ChangeWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<ChangeWatcher>, std::string> ChangeWatcher::create(ChangeHandler handler,
                                                                                 ChangeWatcherOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->inotify = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!impl->inotify.ok()) return std::unexpected(last_os_error_text());
    impl->wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!impl->wake.ok()) return std::unexpected(last_os_error_text());
    impl->handler = std::move(handler);
    impl->options = std::move(options);
    // The Impl stays at the same address when its unique_ptr moves into the watcher, so the
    // thread's pointer holds. All that run() uses is set before the thread starts.
    auto* raw = impl.get();
    impl->reader = std::thread([raw] { raw->run(); });
    return std::unique_ptr<ChangeWatcher>(new ChangeWatcher(std::move(impl)));
}

// Must not run inside the handler, since the reader thread would then join itself.
ChangeWatcher::~ChangeWatcher() {
    const std::uint64_t one = 1;
    // The reader wakes on the eventfd whatever the write's outcome could be: it never fills up.
    (void)::write(impl_->wake.get(), &one, sizeof one);
    if (impl_->reader.joinable()) impl_->reader.join();
}

std::expected<void, std::string> ChangeWatcher::watch(const path& root, bool recursive) {
    int id = 0;
    {
        std::lock_guard lock(impl_->mutex);
        // Ids are not reused, so undoing a failed root below touches no other root's
        // registrations.
        id = impl_->next_root++;
    }
    TRY(impl_->add(root, id, recursive, true));
    if (!recursive) return {};
    if (auto below = impl_->add_subfolders(root, id); !below) {
        impl_->drop(id, nullptr);
        return std::unexpected(os_error_text(below.error()));
    }
    return {};
}

std::size_t ChangeWatcher::kernel_watch_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->watches.size();
}

}  // namespace orvane_lib::platform
