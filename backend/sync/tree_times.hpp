// A skill folder's times as lists show them: when the folder was made and the latest write of
// anything in it. The manifest walk gathers them on its way (manifest.hpp), so that a folder is
// walked once for both; `latest_tree_modified_ms` walks for them alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "backend/platform/fs.hpp"

namespace orvane_lib::sync {

struct TreeTimes {
    std::optional<std::uint64_t> created_at;   // the folder's own creation time
    std::optional<std::uint64_t> modified_at;  // the latest write of the folder or any file below it

    bool operator==(const TreeTimes&) const = default;
};

// Milliseconds since 1970; times before 1970 and unreadable ones are absent. Subfolders are walked
// (not through links) but only the files' and links' times count, never a subfolder's own, and
// the names the manifest ignores never move the result.
TreeTimes latest_tree_modified_ms(const std::filesystem::path& folder);

// Milliseconds since 1970 of a file time; none before 1970.
std::optional<std::uint64_t> unix_millis(const std::optional<platform::fs::FileTime>& time);

// The times a walk gathers entry by entry under the rule above. `exact` turns false when the walk
// met something that it treats otherwise than the rule (a folder it does not descend into, or one
// it reached through a link first); the times are then walked for apart.
struct TreeTimesTally {
    TreeTimes times{};
    bool exact = true;

    // The folder's own times; a failure leaves every time absent, whatever is counted later.
    void own(const platform::fs::FsResult<platform::fs::EntryTimes>& times);
    // A file's, a link's (its target's) or another non-folder entry's last write.
    void count(const platform::fs::FileTime& modified);

private:
    bool own_failed_ = false;
};

}  // namespace orvane_lib::sync
