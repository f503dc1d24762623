// The process-wide memory of the last manifest built for each skill folder, so that files whose
// size and last-write time did not change are not read again. It only saves reading: a build
// gives the same manifest with it or without it. Nothing of it is kept on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/records/skill_folder.hpp"
#include "backend/sync/manifest.hpp"
#include "desktop/poisonable_mutex.hpp"

namespace orvane_lib::sync {

struct FileFingerprint {
    std::optional<UnixNanos> modified{};
    std::uint64_t size = 0;  // from the metadata, not the number of bytes hashed
    bool executable = false;

    bool operator==(const FileFingerprint&) const = default;
};

// Fingerprints by relative path, sorted by path bytes; a path occurs at most once (a later walk
// entry under the same text replaces an earlier one).
class FingerprintMap {
public:
    FingerprintMap() = default;
    // `entries` sorted by relative path.
    explicit FingerprintMap(std::span<const ManifestWalkEntry> entries);

    const FileFingerprint* find(std::string_view relative_path) const;
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }

private:
    std::vector<std::pair<std::string, FileFingerprint>> items_;
};

struct ManifestCacheEntry {
    records::SkillManifest manifest;
    FingerprintMap fingerprints;
};

// True when every entry (in order) has a fingerprint under its relative path with equal size,
// executable flag and time (two absent times are equal). No entries match anything; entries never
// match an empty map.
bool manifest_fingerprints_match(std::span<const ManifestWalkEntry> entries, const FingerprintMap& fingerprints);

class ManifestCache {
public:
    // Enough for a library of 10,000 skills; an entry of a folder of five files is about 2 KiB.
    static constexpr std::size_t kMaxRoots = 16384;

    // The entry of `canonical_root`, or none. Entries are never changed once stored, so the
    // caller's view stays valid while other builds store. A poisoned lock reads as a miss.
    std::shared_ptr<const ManifestCacheEntry> lookup(const std::string& canonical_root) const;

    // Replaces the entry of `canonical_root`. A new root beyond kMaxRoots takes the place of one
    // other root.
    // `entries` sorted by relative path. Skipped when the lock is poisoned.
    void store(const std::string& canonical_root, const records::SkillManifest& manifest,
               std::span<const ManifestWalkEntry> entries);

    // Roots held (0 when poisoned) and a look at the table under the lock, for diagnostics. An
    // exception leaving `visitor` poisons the cache for good; builds then bypass it.
    std::size_t size() const;
    using Table = std::unordered_map<std::string, std::shared_ptr<const ManifestCacheEntry>>;
    void visit(const std::function<void(const Table&)>& visitor) const;
    void clear();

private:
    mutable desktop::PoisonableMutex<Table> table_;
};

// The one cache every build without a cache of its own goes through; created on first use.
ManifestCache& process_manifest_cache();

}  // namespace orvane_lib::sync
