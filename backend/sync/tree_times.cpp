/*
 * Computes a folder's creation time and latest write. TreeTimesTally holds the rule for combining
 * times, and the walk here feeds it, first the folder itself and then entry by entry. Entries that
 * cannot be read are passed over, so the result covers what was readable.
 */
#include "backend/sync/tree_times.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "backend/sync/manifest_walk.hpp"

namespace orvane_lib::sync {

std::optional<std::uint64_t> unix_millis(const std::optional<platform::fs::FileTime>& time) {
    // Negative seconds must stop here, as the unsigned cast below would turn them into a huge
    // time.
    if (!time || time->seconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(time->seconds) * 1000 + time->nanoseconds / 1'000'000;
}

void TreeTimesTally::own(const platform::fs::FsResult<platform::fs::EntryTimes>& own) {
    if (!own) {
        own_failed_ = true;
        times = {};
        return;
    }
    // These assignments overwrite, so own() has to come before the first count(), or counted times
    // would be lost.
    times.created_at = unix_millis(own->created);
    times.modified_at = unix_millis(own->modified);
}

void TreeTimesTally::count(const platform::fs::FileTime& modified) {
    if (own_failed_) return;
    if (auto written = unix_millis(modified); written && (!times.modified_at || *written > *times.modified_at))
        times.modified_at = written;
}

TreeTimes latest_tree_modified_ms(const std::filesystem::path& folder) {
    const auto own = platform::fs::entry_times(folder);
    if (!own) return {};
    TreeTimesTally tally;
    tally.own(own);

    // A list of folders still to visit replaces recursion, so deep trees do not use up the call
    // stack.
    std::vector<std::filesystem::path> pending{folder};
    while (!pending.empty()) {
        const std::filesystem::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        // An error ends only the current folder's listing; the pending ones are still walked, each
        // with a fresh `ec`.
        for (std::filesystem::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
            const std::filesystem::path entry = it->path();
            const std::string name = entry.filename().native();
            if (is_ignored_file_name(name)) continue;
            // The type is the entry's own, so a link to a folder is counted below instead of
            // entered, and a link cycle cannot trap the walk.
            if (auto type = platform::fs::entry_type(entry); type && *type == platform::fs::EntryType::Directory) {
                if (!is_ignored_dir_name(name)) pending.push_back(entry);
                continue;
            }
            if (auto status = platform::fs::status_followed(entry)) tally.count(status->modified);
        }
    }
    return tally.times;
}

}  // namespace orvane_lib::sync
