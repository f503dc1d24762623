/*
 * Picks the folders a skill scan depends on, watches them, and turns the reported changes into
 * single calls of an emitter once things have gone quiet. Notifications enter through
 * forward_scan_watch_event, which pushes text paths into a ScanEventQueue; the debouncer thread
 * pops them, passes them through the suppression filter in ScanDebouncer, and emits at most one
 * path per quiet period. The queue is the meeting point of the two threads and its closing is the
 * stop signal. rebuild_scan_watchers starts a complete new watcher before it swaps out the one
 * held in ScanWatcherState.
 */
#include "backend/watcher/scan_watcher.hpp"

#include <unordered_set>

#include "backend/adapters/detection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/write_announcer.hpp"
#include "backend/sync/manifest_walk.hpp"
#include "backend/text/try.hpp"
#include "backend/watcher/scan_watcher_state.hpp"
#include "desktop/utf8.hpp"

namespace orvane_lib::watcher {

namespace fs = platform::fs;
using std::filesystem::path;

namespace {

// Looks at every component rather than just the last, so a change deep inside a staging folder
// counts too.
bool inside_own_staging(const path& changed) {
    for (const auto& component : changed)
        if (component.native().starts_with(kOwnStagingPrefix)) return true;
    return false;
}

// A project's own folders worth watching: its hidden top-level folders (the agents' folders)
// other than version control and caches, and every skill folder with the folders between it and
// the project.
void add_project_roots(const path& given, std::vector<ScanWatchRoot>& roots,
                       const adapters::SkillManifestBuilder& manifest) {
    // The resolved form is needed below, where the climb from a resolved skill folder must meet
    // this root to stop.
    auto canonical = fs::canonicalize(given);
    if (!canonical || !fs::is_directory_followed(*canonical)) return;
    const path& root = *canonical;
    // Not recursive: unhidden subfolders are left out unless a skill found below brings them in.
    roots.push_back({root, false});
    if (auto listing = fs::list_dir(root)) {
        for (const auto& entry : listing->entries) {
            const auto& name = entry.name;
            if (name.empty() || name.front() != '.' || !desktop::is_valid_utf8(name) || sync::is_ignored_dir_name(name))
                continue;
            if (fs::is_directory_followed(root / name)) roots.push_back({root / name, true});
        }
    }
    const auto scanned = adapters::scan_skill_dirs(root, std::nullopt, std::nullopt, manifest);
    for (const auto& skill : scanned.skills) {
        auto resolved = fs::canonicalize(skill.path);
        const path folder = resolved ? std::move(*resolved) : path(skill.path);
        roots.push_back({folder, true});
        // With the root /p and a skill at /p/a/b/s, this adds /p/a/b and /p/a without recursion
        // and stops at /p, which is already listed.
        for (auto above = fs::parent_of(folder); above && !above->empty(); above = fs::parent_of(*above)) {
            if (fs::same_path(*above, root)) break;
            roots.push_back({*above, false});
        }
    }
}

}  // namespace

std::vector<ScanWatchRoot> collect_scan_watch_roots(const std::vector<records::AgentInstance>& agents,
                                                    const std::optional<path>& library_root,
                                                    const std::vector<records::ScanSource>& sources,
                                                    const adapters::SkillManifestBuilder& manifest) {
    std::vector<ScanWatchRoot> candidates;
    for (const auto& agent : agents)
        for (const auto& dir : agent.skill_dirs) candidates.push_back({dir, true});
    if (library_root) candidates.push_back({*library_root, true});
    for (const auto& source : sources) add_project_roots(source.path, candidates, manifest);

    std::vector<ScanWatchRoot> kept;
    std::unordered_set<std::string> seen;
    for (auto& candidate : candidates) {
        // The application's own staging entries are never watched.
        if (inside_own_staging(candidate.path) || !fs::is_directory_followed(candidate.path)) continue;
        // The canonical form serves only as the key for spotting duplicates; the root is kept, and
        // later watched, as it was spelled.
        auto canonical = fs::canonicalize(candidate.path);
        if (!canonical || !seen.insert(canonical->native()).second) continue;
        kept.push_back(std::move(candidate));
    }
    return kept;
}

bool ScanEventQueue::push(std::string path) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        paths_.push_back(std::move(path));
    }
    wake_.notify_all();
    return true;
}

void ScanEventQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

ScanEventQueue::Next ScanEventQueue::pop(std::string& out, std::optional<SuppressionClock::time_point> until) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return closed_ || !paths_.empty(); };
    if (until) {
        // The result is that of the condition, not of the clock, so a path already queued is still
        // taken when the deadline has passed.
        if (!wake_.wait_until(lock, *until, ready)) return Next::QuietEnded;
    } else {
        wake_.wait(lock, ready);
    }
    // Checked before the queue is read: paths still waiting at closing are dropped.
    if (closed_) return Next::Closed;
    out = std::move(paths_.front());
    paths_.pop_front();
    return Next::Path;
}

// A push wakes this wait as well, but the condition looks at closed_ alone, so the wait goes on
// and the path stays queued for the next pop.
bool ScanEventQueue::closed_before(SuppressionClock::time_point until) {
    std::unique_lock lock(mutex_);
    return wake_.wait_until(lock, until, [&] { return closed_; });
}

void forward_scan_watch_event(ScanEventQueue& queue, const std::expected<platform::ChangeEvent, std::string>& event) {
    if (!event) return;
    if (event->paths.empty()) {
        // The empty text matches no announcement, so while one is running it is held back rather
        // than dropped.
        queue.push("");
        return;
    }
    for (const auto& changed : event->paths) {
        if (sync::is_ignored_file_name(changed.native())) continue;
        if (inside_own_staging(changed)) return;
        // A failed send means the debouncer is gone; nothing is left to tell.
        queue.push(desktop::to_valid_utf8(changed.native()));
        return;
    }
}

// The quiet period restarts even for a change the filter drops. Changes at 0 s and 2 s end it at 5
// s, and of those that pass only the last is kept.
void ScanDebouncer::receive(const std::string& path, Clock::time_point now) {
    if (auto kept = filter_suppressed_scan_path(*slot_, path, held_back_, now)) pending_ = std::move(*kept);
    last_received_ = now;
}

std::optional<ScanDebouncer::Clock::time_point> ScanDebouncer::quiet_until() const {
    if (!last_received_) return std::nullopt;
    return *last_received_ + kScanQuietPeriod;
}

std::optional<std::string> ScanDebouncer::finish() {
    if (held_back_) pending_ = std::exchange(held_back_, std::nullopt);
    // Makes quiet_until empty, so the next pop waits without a deadline; a past deadline left here
    // would make the debouncer loop spin.
    last_received_.reset();
    return std::exchange(pending_, std::nullopt);
}

void run_scan_watcher_debouncer(ScanEventQueue& queue, const ScanChangeEmitter& emit) {
    ScanDebouncer debouncer;
    std::string path;
    for (;;) {
        switch (queue.pop(path, debouncer.quiet_until())) {
            case ScanEventQueue::Next::Closed: return;
            case ScanEventQueue::Next::Path: debouncer.receive(path, ScanDebouncer::Clock::now()); continue;
            // Leaves the switch only; the steps after it run once per ended quiet period.
            case ScanEventQueue::Next::QuietEnded: break;
        }
        // Held-back changes wait for the announcements running now; closing the queue ends the
        // wait, so a replaced watcher never reports late.
        if (debouncer.holds_back()) {
            // A change held back at 0 s gets here after 3 s, when the 1.5 s announcement that held
            // it has run out, so only a later announcement can still cause a wait.
            if (auto end = scan_suppression().active_until(ScanDebouncer::Clock::now()))
                if (queue.closed_before(*end)) return;
        }
        // Nothing is emitted when every change of the burst was covered by an announcement.
        if (auto changed = debouncer.finish()) emit(*changed);
    }
}

std::expected<std::unique_ptr<ScanWatcher>, std::string> ScanWatcher::start(const std::vector<ScanWatchRoot>& roots,
                                                                            ScanChangeEmitter emit) {
    // From the first watcher on, every mutating step of the file-system layer announces what it is
    // about to change, so the program's own writes are not reported back as outside changes.
    platform::fs::set_write_announcer(&suppress_scan_events);
    std::unique_ptr<ScanWatcher> watcher(new ScanWatcher());
    // Shared, because the notification callback and the debouncer thread each keep their own
    // reference to it.
    auto queue = std::make_shared<ScanEventQueue>();
    platform::ChangeWatcherOptions options;
    options.skip_folder = [](std::string_view name) { return name.starts_with(kOwnStagingPrefix); };
    TRY_ASSIGN(notifications, platform::ChangeWatcher::create(
                                  [queue](const std::expected<platform::ChangeEvent, std::string>& event) {
                                      forward_scan_watch_event(*queue, event);
                                  },
                                  std::move(options)));
    watcher->queue_ = queue;
    watcher->notifications_ = std::move(notifications);
    for (const auto& root : roots)
        if (watcher->notifications_->watch(root.path, root.recursive)) ++watcher->registered_;
    // Changes reported since the first registration are already waiting in the queue. The thread
    // captures the queue and the emitter, not the watcher, and emit runs on this thread.
    watcher->debouncer_ = std::thread([queue, emit = std::move(emit)] { run_scan_watcher_debouncer(*queue, emit); });
    return watcher;
}

// The order matters: the queue must be closed before the join, or the thread could wait in pop for
// good. The join also waits for an emit in progress, so an emitter must not destroy its own
// watcher: the thread would be joining itself.
ScanWatcher::~ScanWatcher() {
    notifications_.reset();
    // Null when start gave up before handing the queue over.
    if (queue_) queue_->close();
    if (debouncer_.joinable()) debouncer_.join();
}

void remember_scan_sources(ScanWatcherState& state, const std::vector<records::ScanSource>& sources) {
    if (auto kept = state.sources.lock()) **kept = sources;
}

std::vector<records::ScanSource> remembered_scan_sources(ScanWatcherState& state) {
    auto kept = state.sources.lock();
    if (!kept) return {};
    // The copy is made while the lock is held.
    return **kept;
}

std::expected<std::size_t, std::string> rebuild_scan_watchers(ScanWatcherState& state,
                                                              const std::vector<records::ScanSource>& sources,
                                                              const std::optional<path>& library_root,
                                                              const adapters::SkillManifestBuilder& manifest,
                                                              ScanChangeEmitter emit) {
    const auto roots = collect_scan_watch_roots(adapters::detect_agents_sorted(), library_root, sources, manifest);
    TRY_ASSIGN(started, ScanWatcher::start(roots, std::move(emit)));
    // Read now, since the watcher is moved away below.
    const auto count = started->registered_roots();
    std::unique_ptr<ScanWatcher> replaced;
    {
        TRY_ASSIGN(active, state.active.lock());
        // Both watchers run until the old one is reset, so there is no gap in the watching, but a
        // change in between may be reported by both.
        replaced = std::exchange(*active, std::move(started));
    }
    // Stopped outside the lock: its debouncer may take a moment to notice.
    replaced.reset();
    return count;
}

}  // namespace orvane_lib::watcher
