#include "backend/sync/manifest_cache.hpp"

#include <algorithm>
#include <utility>

namespace orvane_lib::sync {

FingerprintMap::FingerprintMap(std::span<const ManifestWalkEntry> entries) {
    items_.reserve(entries.size());
    for (const auto& entry : entries) {
        FileFingerprint fingerprint{entry.modified, entry.size, entry.executable};
        // Two names that differ only in invalid UTF-8 share one text; the later one wins, as a
        // map insert would decide.
        if (!items_.empty() && items_.back().first == entry.relative_path) items_.back().second = fingerprint;
        else items_.emplace_back(entry.relative_path, fingerprint);
    }
}

const FileFingerprint* FingerprintMap::find(std::string_view relative_path) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), relative_path,
                               [](const auto& item, std::string_view key) { return item.first < key; });
    if (it == items_.end() || it->first != relative_path) return nullptr;
    return &it->second;
}

bool manifest_fingerprints_match(std::span<const ManifestWalkEntry> entries, const FingerprintMap& fingerprints) {
    if (entries.empty()) return true;
    if (fingerprints.empty()) return false;
    for (const auto& entry : entries) {
        const FileFingerprint* fingerprint = fingerprints.find(entry.relative_path);
        if (!fingerprint || fingerprint->size != entry.size || fingerprint->executable != entry.executable ||
            fingerprint->modified != entry.modified)
            return false;
    }
    return true;
}

std::shared_ptr<const ManifestCacheEntry> ManifestCache::lookup(const std::string& canonical_root) const {
    auto guard = table_.lock();
    if (!guard) return nullptr;
    auto it = (*guard)->find(canonical_root);
    if (it == (*guard)->end()) return nullptr;
    return it->second;
}

void ManifestCache::store(const std::string& canonical_root, const records::SkillManifest& manifest,
                          std::span<const ManifestWalkEntry> entries) {
    // The copy is made before the lock is taken: other builds only ever wait for the table update.
    auto entry = std::make_shared<const ManifestCacheEntry>(ManifestCacheEntry{manifest, FingerprintMap(entries)});
    // What the update drops is freed after the lock is given back: a scan's builds all wait on it.
    std::shared_ptr<const ManifestCacheEntry> replaced;
    {
        auto guard = table_.lock();
        if (!guard) return;
        Table& table = **guard;
        if (table.bucket_count() < kMaxRoots) table.reserve(kMaxRoots);
        auto at = table.find(canonical_root);
        if (at != table.end()) {
            replaced = std::exchange(at->second, std::move(entry));
            return;
        }
        // A full table lets one root go, the one at its front, and keeps the rest: a scan of more
        // folders than it holds still finds most of them on its next pass, where emptying the
        // table would leave each pass with only the folders of its own end.
        if (table.size() >= kMaxRoots) replaced = std::move(table.extract(table.begin()).mapped());
        table.emplace(canonical_root, std::move(entry));
    }
}

std::size_t ManifestCache::size() const {
    auto guard = table_.lock();
    return guard ? (*guard)->size() : 0;
}

void ManifestCache::visit(const std::function<void(const Table&)>& visitor) const {
    auto guard = table_.lock();
    if (!guard) return;
    visitor(**guard);
}

void ManifestCache::clear() {
    auto guard = table_.lock();
    if (guard) (*guard)->clear();
}

ManifestCache& process_manifest_cache() {
    // Never destroyed: builds on pool threads may still run while the process exits.
    static ManifestCache* cache = new ManifestCache();
    return *cache;
}

}  // namespace orvane_lib::sync
