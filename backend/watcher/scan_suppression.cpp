#include "backend/watcher/scan_suppression.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "backend/platform/fs.hpp"

namespace orvane_lib::watcher {

namespace fs = platform::fs;
using std::filesystem::path;

path canonical_watch_path(const path& given) {
    std::error_code ec;
    path absolute = given.is_absolute() ? given : std::filesystem::absolute(given, ec);
    if (ec) absolute = given;
    // Climb until an ancestor resolves; what lies below it does not exist (yet) and is kept as
    // written, so an announcement made before a folder is created matches the changes inside it.
    std::vector<path> rest;
    path current = absolute;
    for (;;) {
        if (auto resolved = fs::canonicalize(current)) {
            path out = std::move(*resolved);
            for (auto it = rest.rbegin(); it != rest.rend(); ++it) out /= *it;
            return out;
        }
        auto name = fs::last_component(current);
        auto parent = fs::parent_of(current);
        if (!name || !parent || parent->empty()) return absolute;
        rest.emplace_back(*name);
        current = *parent;
    }
}

path entry_watch_path(const path& given) {
    std::error_code ec;
    path absolute = (given.is_absolute() ? given : std::filesystem::absolute(given, ec)).lexically_normal();
    if (ec) absolute = given.lexically_normal();
    auto name = fs::last_component(absolute);
    auto parent = fs::parent_of(absolute);
    if (!name || !parent || parent->empty()) return canonical_watch_path(absolute);
    return canonical_watch_path(*parent) / *name;
}

namespace {

// The text an entry is kept under: a trailing separator names the same folder.
std::string key_of(const path& p) {
    if (!p.has_filename() && p.has_relative_path()) return p.parent_path().native();
    return p.native();
}

}  // namespace

void ScanSuppression::drop_expired(SuppressionClock::time_point now) {
    // Swept at most a few times a second, so that announcing stays constant time per path.
    if (now < next_sweep_) return;
    next_sweep_ = now + std::chrono::milliseconds(250);
    std::erase_if(entries_, [&](const auto& item) { return item.second.deadline <= now; });
    std::erase_if(by_target_, [&](const auto& item) { return item.second <= now; });
    if (latest_ && *latest_ <= now) latest_.reset();
}

void ScanSuppression::announce(const std::vector<path>& paths, SuppressionClock::time_point now) {
    if (paths.empty()) return;
    std::vector<Entry> added;
    added.reserve(paths.size());
    // Resolved before the lock: canonicalisation touches the disk.
    for (const auto& p : paths)
        added.push_back({entry_watch_path(p), canonical_watch_path(p), now + kSuppressionWindow});
    std::lock_guard lock(mutex_);
    drop_expired(now);
    for (auto& entry : added) {
        const auto deadline = entry.deadline;
        if (!latest_ || *latest_ < deadline) latest_ = deadline;
        auto& target_deadline = by_target_[key_of(entry.target)];
        if (target_deadline < deadline) target_deadline = deadline;
        auto key = key_of(entry.path);
        entries_.insert_or_assign(std::move(key), std::move(entry));
    }
}

bool ScanSuppression::covers(const path& changed, SuppressionClock::time_point now) const {
    if (changed.empty()) return false;
    // The changed entry's own place: a link made or removed there is reported under it.
    const path place = entry_watch_path(changed);
    std::lock_guard lock(mutex_);
    if (!latest_ || *latest_ <= now) return false;
    // The place itself or any folder above it, whole components at a time.
    for (path at = key_of(place);; at = at.parent_path()) {
        const auto& key = at.native();
        if (auto e = entries_.find(key); e != entries_.end() && now < e->second.deadline) return true;
        if (auto t = by_target_.find(key); t != by_target_.end() && now < t->second) return true;
        if (!at.has_relative_path()) return false;
    }
}

std::optional<SuppressionClock::time_point> ScanSuppression::active_until(SuppressionClock::time_point now) const {
    std::lock_guard lock(mutex_);
    if (latest_ && now < *latest_) return latest_;
    return std::nullopt;
}

ScanSuppression& scan_suppression() {
    static ScanSuppression slot;
    return slot;
}

void suppress_scan_events(const std::vector<path>& paths) {
    scan_suppression().announce(paths, SuppressionClock::now());
}

std::optional<std::string> filter_suppressed_scan_path(const std::string& changed,
                                                       std::optional<std::string>& held_back,
                                                       SuppressionClock::time_point now) {
    return filter_suppressed_scan_path(scan_suppression(), changed, held_back, now);
}

std::optional<std::string> filter_suppressed_scan_path(const ScanSuppression& slot, const std::string& changed,
                                                       std::optional<std::string>& held_back,
                                                       SuppressionClock::time_point now) {
    if (!slot.active_until(now)) return changed;
    if (slot.covers(changed, now)) return std::nullopt;
    held_back = changed;
    return std::nullopt;
}

void wait_for_scan_suppression_end() {
    const auto now = SuppressionClock::now();
    if (auto until = scan_suppression().active_until(now)) std::this_thread::sleep_until(*until);
}

}  // namespace orvane_lib::watcher
