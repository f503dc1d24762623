/*
 * Builds a folder's manifest by opening its root, walking it into a list of entries, sorting them,
 * and filling in a digest for each. A digest comes from the cached manifest when the file's
 * fingerprint is unchanged, from the walk itself, or from the hashing stage on the pool. A folder
 * that matches its cache entry as a whole returns that manifest at once; otherwise the new one is
 * stored under the canonical root. The public overloads differ in the cache, tree times and hints
 * they pass to one shared build.
 */
#include "backend/sync/manifest.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "backend/platform/fs.hpp"
#include "backend/platform/open_folder.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/front_matter.hpp"
#include "backend/sync/manifest_cache.hpp"
#include "backend/sync/media_types.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::sync {
namespace {

namespace fs = platform::fs;
using platform::os_error_text;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the whole path without regard to ASCII case, so "Skill.MD" matches while
// "docs/SKILL.md" fails on length. The length check also keeps the indexing below in range.
bool is_top_level_skill_md(std::string_view path) {
    static constexpr std::string_view kName = "skill.md";
    if (path.size() != kName.size()) return false;
    for (std::size_t i = 0; i < kName.size(); ++i)
        if (lower_ascii(path[i]) != kName[i]) return false;
    return true;
}

// Text that is not valid UTF-8 gives no icon rather than an error, so it cannot fail the build.
std::optional<std::string> declared_icon_of(std::string_view content) {
    if (!text::is_valid_utf8(content)) return std::nullopt;
    return parse_declared_icon(content);
}

// The root opened for listing, with its canonical path; or the text of the first failing step.
struct OpenedRoot {
    platform::OpenFolder folder;
    std::string canonical;
};

std::expected<OpenedRoot, std::string> open_root(const std::filesystem::path& path, const std::string* known) {
    if (!known) {
        // When the path is already canonical, it serves as the root text itself and no separate
        // lookup is needed.
        if (auto direct = platform::OpenFolder::open_if_canonical(path))
            return OpenedRoot{std::move(*direct), path.native()};
    }
    const std::string shown = text::to_valid_utf8(path.native());
    auto opened = platform::OpenFolder::open(path);
    if (opened) {
        if (known) return OpenedRoot{std::move(*opened), *known};
        auto canonical = opened->canonical_path(path);
        if (!canonical)
            return std::unexpected(fmt::format("dir-unreadable: {}: {}", shown, os_error_text(canonical.error())));
        return OpenedRoot{std::move(*opened), std::move(*canonical)};
    }
    // The folder cannot be opened: tell why, in the order a caller expects to learn it.
    const std::error_code open_error = opened.error();
    // Probed only after opening failed, so the normal case pays nothing for it. Usable here means
    // the probe found no cause, and the steps below look further.
    const auto state = probe_skill_folder(path);
    if (state != SkillFolderState::Usable)
        return std::unexpected(fmt::format("{}: {}", skill_folder_state_word(state), shown));
    auto canonical = fs::canonicalize(path);
    if (!canonical)
        return std::unexpected(fmt::format("dir-unreadable: {}: {}", shown, os_error_text(canonical.error())));
    const std::string canonical_shown = text::to_valid_utf8(canonical->native());
    if (!fs::is_directory_followed(*canonical)) return std::unexpected(fmt::format("not-a-dir: {}", canonical_shown));
    return std::unexpected(fmt::format("dir-unreadable: {}: {}", canonical_shown, os_error_text(open_error)));
}

}  // namespace

// ----- probe -----

SkillFolderState probe_skill_folder(const std::filesystem::path& path) {
    // A path below a file is as missing as one below nothing, as the other folder operations see it.
    auto own = fs::entry_type(path);
    // An error other than not-found, such as denied permission, counts as Usable so that the later
    // open reports the real system error.
    if (!own) return fs::is_not_found(own.error()) ? SkillFolderState::DirMissing : SkillFolderState::Usable;
    if (*own == fs::EntryType::Link) {
        auto target = fs::status_followed(path);
        if (!target) return fs::is_not_found(target.error()) ? SkillFolderState::LinkBroken : SkillFolderState::Usable;
        // A link to a file is LinkBroken, not NotADir, which is kept for a non-folder standing at
        // the path itself.
        return target->type == fs::EntryType::Directory ? SkillFolderState::Usable : SkillFolderState::LinkBroken;
    }
    return *own == fs::EntryType::Directory ? SkillFolderState::Usable : SkillFolderState::NotADir;
}

std::string_view skill_folder_state_word(SkillFolderState state) {
    switch (state) {
        case SkillFolderState::DirMissing: return "dir-missing";
        case SkillFolderState::NotADir: return "not-a-dir";
        case SkillFolderState::LinkBroken: return "link-broken";
        case SkillFolderState::Usable: break;
    }
    return {};
}

// ----- the build -----

namespace {

// What one build's walk may hash itself (WalkHashing): small folders, the common case, are read in
// one pass, while the bulk of a large one is left to the hashing stage, which spreads it over the
// pool. Files from the size where the hashing stage asks for read-ahead are always left to it.
constexpr std::uint64_t kWalkHashBytes = 4ull << 20;
// The shift gives 1 MiB, against 4 MiB above.
constexpr std::uint64_t kWalkHashFileBytes = 1ull << 20;

// The cached file under the entry's path when its fingerprint says it did not change.
const records::ManifestFile* unchanged_cached_file(const ManifestCacheEntry& cached, const ManifestWalkEntry& entry) {
    // Size, executable flag and modification time must all agree; a file that differs in one of
    // them is hashed again.
    const FileFingerprint* fingerprint = cached.fingerprints.find(entry.relative_path);
    if (!fingerprint || fingerprint->size != entry.size || fingerprint->executable != entry.executable ||
        fingerprint->modified != entry.modified)
        return nullptr;
    // The last file under this path, as a map built from the list would keep.
    const auto& files = cached.manifest.files;
    // The search needs files sorted by path, as the build leaves them. For paths a, b, b, c and
    // the key b it lands on c, and the element before it is the second b. When the key is absent,
    // that element has another path and null is returned.
    auto it = std::upper_bound(files.begin(), files.end(), entry.relative_path,
                               [](const std::string& key, const records::ManifestFile& f) { return key < f.path; });
    if (it == files.begin() || std::prev(it)->path != entry.relative_path) return nullptr;
    return &*std::prev(it);
}

// With `times`, the walk's tally; it is left inexact when the walk does not complete.
std::expected<records::SkillManifest, std::string> build_manifest(const std::filesystem::path& path,
                                                                  ManifestCache& cache, desktop::ThreadPool& pool,
                                                                  TreeTimesTally* times,
                                                                  const ManifestBuildHints& hints = {}) {
    // Cleared first so that a failure to open the root also leaves the tally inexact.
    if (times) times->exact = false;
    TRY_ASSIGN(opened, open_root(path, hints.canonical));
    const std::string root = std::move(opened.canonical);

    // With nothing cached every file is read, so the walk reads the small ones as it meets them.
    const auto cached = cache.lookup(root);
    WalkHashing hashing{kWalkHashBytes, kWalkHashFileBytes};
    const bool walk_hashes = !cached || cached->fingerprints.empty();

    std::vector<ManifestWalkEntry> entries;
    if (times) times->exact = true;
    // The walk takes over the opened folder, so it lists the same folder that was opened even if
    // the path is replaced meanwhile.
    if (auto listed = walk_manifest_root(std::move(opened.folder), root, entries, times,
                                         walk_hashes ? &hashing : nullptr);
        !listed) {
        if (times) times->exact = false;
        return std::unexpected(std::move(listed.error()));
    }
    // FingerprintMap merges neighbours and searches by halves, and the cached file lookup does the
    // same kind of search, so all of them rely on this order. The sort is stable so that entries
    // with the same text keep their walk order, which decides the later one that wins.
    std::stable_sort(entries.begin(), entries.end(), [](const ManifestWalkEntry& a, const ManifestWalkEntry& b) {
        return a.relative_path < b.relative_path;
    });

    // The count is compared because the fingerprint match only checks that each present entry is
    // known. With a, b and c cached and c deleted, a and b both still match, but 2 against 3
    // forces a rebuild.
    if (cached && cached->manifest.files.size() == entries.size() &&
        manifest_fingerprints_match(entries, cached->fingerprints))
        return cached->manifest;

    records::SkillManifest manifest;
    // Sized once up front because hash requests keep pointers to these elements. Neither this list
    // nor entries may grow or shrink until hashing is done.
    manifest.files.resize(entries.size());
    std::vector<FileHashRequest> requests;
    std::optional<std::size_t> icon_file;
    std::string skill_md_text;
    bool skill_md_captured = false;
    // The exact opposite of walk_hashes: either the walk may hash files, or cached digests are
    // tried.
    const bool reuse = cached && !cached->fingerprints.empty();

    for (std::size_t i = 0; i < entries.size(); ++i) {
        ManifestWalkEntry& entry = entries[i];
        records::ManifestFile& file = manifest.files[i];
        // Copied rather than moved, since storing in the cache reads the entry's path again.
        file.path = entry.relative_path;
        if (auto mime = media_type_for_path(entry.absolute_path)) file.mime = std::string(*mime);
        file.executable = entry.executable;
        // The first match in sorted order is taken. Capitals sort before small letters in ASCII,
        // so "SKILL.md" wins over "skill.md" when both exist.
        const bool is_icon_file = !icon_file && is_top_level_skill_md(file.path);
        if (is_icon_file) icon_file = i;

        // A reused file is not read here, so an unchanged SKILL.md leaves skill_md_captured false
        // and its text is fetched after hashing.
        if (reuse) {
            if (const auto* unchanged = unchanged_cached_file(*cached, entry)) {
                file.blob_hash = unchanged->blob_hash;
                file.size = entry.size;
                continue;
            }
        }
        if (!entry.blob_hash.empty()) {
            file.blob_hash = entry.blob_hash;
            // Uses the size recorded with the digest, not the one from the listing, so size and
            // digest describe the same read.
            file.size = entry.hashed_size;
            if (is_icon_file && entry.skill_md) {
                skill_md_text = std::move(*entry.skill_md);
                skill_md_captured = true;
            }
            continue;
        }
        // Path, media type and executable flag are already set; the digest and size are left to
        // the hashing stage.
        requests.push_back(FileHashRequest{&entry, &file, nullptr});
        if (is_icon_file) {
            // Asks the hashing stage to keep the bytes too, which saves a second read of the file
            // for its icon.
            requests.back().capture = &skill_md_text;
            skill_md_captured = true;
        }
    }

    TRY(hash_manifest_files(requests, pool));

    // Summed only after hashing, because files handed to that stage had no size until then.
    for (const auto& file : manifest.files) manifest.total_size += file.size;
    if (icon_file) {
        if (skill_md_captured) {
            // The icon is parsed before the text may be moved out to the caller. The hint needs
            // the exact name, so a "skill.md" can declare the icon without its bytes being handed
            // over.
            manifest.declared_icon = declared_icon_of(skill_md_text);
            if (hints.skill_md && manifest.files[*icon_file].path == "SKILL.md")
                *hints.skill_md = std::move(skill_md_text);
        } else if (auto text = read_skill_relative_file(root, manifest.files[*icon_file].path)) {
            manifest.declared_icon = declared_icon_of(*text);
        }
    }
    // The manifest shows a valid UTF-8 form of the root, while the cache key keeps the raw bytes,
    // so two roots that differ only in invalid bytes stay apart.
    manifest.root_path = text::to_valid_utf8(root);
    manifest.content_hash = compute_manifest_content_hash(manifest.files);
    // Reached only when every step succeeded, so a failed build leaves the earlier cache entry in
    // place.
    cache.store(root, manifest, entries);
    return manifest;
}

}  // namespace

std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        desktop::ThreadPool& pool) {
    return build_skill_manifest(path, process_manifest_cache(), pool);
}

std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        ManifestCache& cache,
                                                                        desktop::ThreadPool& pool) {
    // The null tally means that no tree times are gathered.
    return build_manifest(path, cache, pool, nullptr);
}

std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        desktop::ThreadPool& pool, TreeTimes& times) {
    return build_skill_manifest(path, process_manifest_cache(), pool, times);
}

std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        ManifestCache& cache, desktop::ThreadPool& pool,
                                                                        TreeTimes& times) {
    TreeTimesTally tally;
    auto manifest = build_manifest(path, cache, pool, &tally);
    // Runs whether or not the build succeeded. A build that failed early leaves the tally inexact,
    // and the times are then gathered by a separate call.
    times = tally.exact ? tally.times : latest_tree_modified_ms(path);
    return manifest;
}

std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        desktop::ThreadPool& pool, TreeTimes& times,
                                                                        const ManifestBuildHints& hints) {
    // Cleared before the build so that bytes from an earlier call do not remain when this one
    // fails or is answered from the cache.
    if (hints.skill_md) hints.skill_md->reset();
    TreeTimesTally tally;
    auto manifest = build_manifest(path, process_manifest_cache(), pool, &tally, hints);
    times = tally.exact ? tally.times : latest_tree_modified_ms(path);
    return manifest;
}

// ----- SKILL.md -----

std::expected<std::string, std::string> read_skill_relative_file(const std::filesystem::path& root,
                                                                 std::string_view relative_path) {
    const auto path = root / std::string(relative_path);
    auto bytes = fs::read_file(path);
    if (!bytes)
        return std::unexpected(
            fmt::format("无法读取文件 {}: {}", text::to_valid_utf8(path.native()), os_error_text(bytes.error())));
    return std::move(*bytes);
}

std::optional<std::string> parse_declared_icon(std::string_view text) {
    // A text without an opening fence has no icon field, so it needs no check of its own.
    auto icon = parse_skill_front_matter(text).icon;
    if (icon && text::is_blank(*icon)) return std::nullopt;
    return icon;
}

}  // namespace orvane_lib::sync
