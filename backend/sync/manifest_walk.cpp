#include "backend/sync/manifest_walk.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "backend/platform/os_error.hpp"
#include "backend/sync/download_check.hpp"
#include "backend/sync/manifest_hash.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::sync {
namespace {

using platform::ListedName;
using platform::OpenFolder;
using platform::os_error_text;
using platform::fs::EntryStatus;
using platform::fs::EntryType;

const std::shared_ptr<spdlog::logger>& walk_log() {
    static const auto logger = desktop::log::target("orvane_lib::sync");
    return logger;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <std::size_t N>
bool lower_name_in(std::string_view name, const std::array<std::string_view, N>& list) {
    if (name.size() > 32) return false;
    char lowered[32];
    for (std::size_t i = 0; i < name.size(); ++i) lowered[i] = ascii_lower(name[i]);
    const std::string_view key(lowered, name.size());
    return std::find(list.begin(), list.end(), key) != list.end();
}

// Names on Linux are bytes and manifests carry text. A name that is not UTF-8 is shown with
// U+FFFD, which makes its text name no file: a file listed under it could never be read back.
struct NameText {
    std::string text;
    bool lossy = false;
};

NameText name_text(std::string_view name) {
    if (text::is_valid_utf8(name)) return {std::string(name), false};
    return {text::to_valid_utf8(name), true};
}

std::string display(std::string_view native) { return text::to_valid_utf8(native); }

std::string join(const std::string& folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out += folder;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// Canonical paths carry no "." or ".." and no doubled or trailing separators, so a prefix that
// ends at a separator is a component-wise prefix.
bool lies_under(std::string_view path, std::string_view root) {
    if (!path.starts_with(root)) return false;
    return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

std::string_view last_component(std::string_view canonical) {
    const auto slash = canonical.rfind('/');
    return slash == std::string_view::npos ? canonical : canonical.substr(slash + 1);
}

// A subfolder or a link met in a listing: handled once the listing's buffer is no longer needed,
// since following it lists another folder.
struct Deferred {
    std::string name;
    EntryType type;
};

// One folder being walked: its listing has been read whole, its files kept, and what is left is
// to follow its subfolders and links. The walk keeps its own stack of these instead of
// recursing, so the depth of a tree costs heap memory that is given back, never the thread's
// stack; and a folder is closed before its last subfolder is walked, so a chain of folders holds
// one descriptor however deep it goes.
struct Frame {
    OpenFolder folder;
    std::string path;     // canonical
    NameText rel_prefix;  // "/"-terminated, "" for the root
    bool timed = false;   // reached from the root through real folders only: its entries count for the times
    std::vector<Deferred> pending{};
    std::size_t next = 0;
};

// A folder to walk next, opened and named.
struct Child {
    OpenFolder folder;
    std::string path;
    NameText rel_prefix;
    bool timed = false;
};

class Walk {
public:
    Walk(const std::string& root, ManifestVisitedSet& visited, std::vector<ManifestWalkEntry>& entries,
         TreeTimesTally* times = nullptr, WalkHashing* hashing = nullptr)
        : root_(root), visited_(visited), entries_(entries), times_(times), hashing_(hashing) {}

    // The canonical folder `canonical` opened, unless it lies outside the root or was listed already.
    std::expected<std::optional<Child>, std::string> open_canonical(const std::string& canonical) {
        if (!lies_under(canonical, root_)) return std::nullopt;
        if (!visited_.insert(canonical).second) return std::nullopt;
        auto opened = OpenFolder::open(canonical);
        if (!opened) {
            const auto cause = os_error_text(opened.error());
            return std::unexpected(fmt::format("dir-unreadable: {}: {}", display(canonical), cause));
        }
        return Child{std::move(*opened), canonical, relative_prefix(canonical)};
    }

    std::expected<void, std::string> run(Child start) {
        TRY(enter(std::move(start)));
        while (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.next == top.pending.size()) {
                frames_.pop_back();
                continue;
            }
            const Deferred item = std::move(top.pending[top.next++]);
            TRY_ASSIGN(child, follow(top, item));
            if (!child) continue;
            // Nothing of the parent is needed once its last entry is followed.
            if (top.next == top.pending.size()) frames_.pop_back();
            TRY(enter(std::move(*child)));
        }
        return {};
    }

private:
    // Reads the folder's whole listing, keeping its files; its subfolders and links wait on the
    // stack. The listing's buffer is shared by all folders, so nothing is followed while reading.
    std::expected<void, std::string> enter(Child child) {
        Frame frame{std::move(child.folder), std::move(child.path), std::move(child.rel_prefix),
                    child.timed && times_ != nullptr};
        std::expected<void, std::string> failure;
        for (;;) {
            TRY_ASSIGN(more, frame.folder.read_entries([&](const ListedName& name, std::optional<EntryType> type) {
                if (failure) failure = take(frame, name, type);
            }));
            if (!failure) return failure;
            if (!more) break;
        }
        if (!frame.pending.empty()) frames_.push_back(std::move(frame));
        return {};
    }

    // The "/"-terminated relative prefix of a canonical folder below the root ("" for the root).
    NameText relative_prefix(std::string_view canonical) const {
        if (canonical.size() == root_.size()) return {};
        auto rest = canonical.substr(root_.size());
        if (rest.starts_with('/')) rest.remove_prefix(1);
        NameText out = name_text(rest);
        out.text += '/';
        return out;
    }

    std::expected<void, std::string> keep(const EntryStatus& status, std::string absolute, const NameText& rel_prefix,
                                          std::string_view name) {
        NameText own = name_text(name);
        std::string relative = rel_prefix.text + own.text;
        if (rel_prefix.lossy || own.lossy)
            return std::unexpected(fmt::format("文件名不是有效的 UTF-8，无法写入 Manifest: {}", relative));
        // Listed, such a path would be refused by every download of the folder, where the rules
        // keep out names another system would read as a separator, a drive or nothing at all.
        if (!is_safe_manifest_path(relative))
            return std::unexpected(fmt::format("文件名不符合 Manifest 路径规则，无法写入 Manifest: {}", relative));
        entries_.push_back(ManifestWalkEntry{file_time_to_unix_nanos(status.modified), std::move(absolute),
                                             std::move(relative), status.size, false});
        return {};
    }

    // One entry of a listing: files are kept at once; subfolders and links wait for `follow`.
    std::expected<void, std::string> take(Frame& frame, const ListedName& listed, std::optional<EntryType> type) {
        const std::string_view name = listed.text();
        if (is_ignored_file_name(name)) return {};

        // A file the listing names as regular is opened at once when the walk hashes it; an entry
        // that turns out otherwise (replaced since the listing, unreadable) takes the road below.
        if (type == EntryType::File && hashing_ && hashing_->budget > 0) {
            if (auto opened = frame.folder.open_file(listed)) return take_opened(frame, name, *opened);
        }
        // The listing names the type; only files (for size and time) and links need their own
        // metadata. Pipes, sockets and devices are not content, and opening a pipe would block.
        if (type != EntryType::Directory && type != EntryType::Other) {
            auto own = frame.folder.status_of(listed);
            if (!own) {
                walk_log()->debug("manifest 跳过无法识别的条目 {}: {}", display(join(frame.path, name)),
                                  os_error_text(own.error()));
                return {};
            }
            type = own->type;
            // Not a link: inside a canonical folder the entry's own path is already canonical.
            if (own->type == EntryType::File) {
                if (frame.timed) times_->count(own->modified);
                return keep(*own, join(frame.path, name), frame.rel_prefix, name);
            }
            // Not a link either: its own time is the one stat would give.
            if (own->type == EntryType::Other && frame.timed) times_->count(own->modified);
        } else if (type == EntryType::Other && frame.timed) {
            if (auto followed = frame.folder.followed_status_of(listed)) times_->count(followed->modified);
        }
        if (type == EntryType::Link) {
            // A link counts with its target's time, wherever that lies; the walk follows it later.
            if (frame.timed) {
                if (auto followed = frame.folder.followed_status_of(listed)) times_->count(followed->modified);
            }
            frame.pending.push_back(Deferred{std::string(name), EntryType::Link});
        } else if (type == EntryType::Directory) {
            if (is_ignored_dir_name(name)) {
                walk_log()->debug("manifest 跳过忽略目录: {}", display(join(frame.path, name)));
                return {};
            }
            if (is_agent_home_dir_name(name)) {
                // Not content, but its files' times count.
                if (frame.timed) times_->exact = false;
                return {};
            }
            frame.pending.push_back(Deferred{std::string(name), EntryType::Directory});
        }
        return {};
    }

    // A regular file opened by `take`: kept as its metadata says, and hashed now unless it is too
    // large for the walk, in which case (as when reading fails) the hashing stage reads it.
    std::expected<void, std::string> take_opened(const Frame& frame, std::string_view name,
                                                 platform::OpenFolder::OpenedFile& opened) {
        const EntryStatus& own = opened.status;
        if (frame.timed) times_->count(own.modified);
        TRY(keep(own, join(frame.path, name), frame.rel_prefix, name));
        if (own.size > hashing_->max_file || own.size > hashing_->budget) return {};
        hashing_->budget -= own.size;
        ManifestWalkEntry& entry = entries_.back();
        std::optional<std::string> text;
        if (frame.rel_prefix.text.empty() && name.size() == 8 && lower_name_in(name, kSkillMd)) text.emplace();
        auto count = hash_open_file(opened.fd.get(), entry.blob_hash, text ? &*text : nullptr);
        if (!count) {
            entry.blob_hash.clear();
            return {};
        }
        entry.hashed_size = *count;
        entry.skill_md = std::move(text);
        return {};
    }

    static constexpr std::array<std::string_view, 1> kSkillMd{"skill.md"};

    // The subfolder to walk next for a deferred entry, if any.
    std::expected<std::optional<Child>, std::string> follow(const Frame& frame, const Deferred& item) {
        if (item.type == EntryType::Link) return follow_link(frame, item.name);
        std::string child = join(frame.path, item.name);
        if (!visited_.insert(child).second) {
            // Listed already through a link, where its files' times did not count.
            if (frame.timed) times_->exact = false;
            return std::nullopt;
        }
        auto opened = frame.folder.open_subfolder(item.name);
        if (!opened) {
            // Gone since it was listed: as if its metadata could not be read.
            if (opened.error() == std::errc::no_such_file_or_directory) {
                walk_log()->debug("manifest 跳过无法识别的条目 {}: {}", display(child), os_error_text(opened.error()));
                return std::nullopt;
            }
            return std::unexpected(
                fmt::format("dir-unreadable: {}: {}", display(child), os_error_text(opened.error())));
        }
        NameText prefix = name_text(item.name);
        prefix.text = frame.rel_prefix.text + prefix.text + '/';
        prefix.lossy = prefix.lossy || frame.rel_prefix.lossy;
        return Child{std::move(*opened), std::move(child), std::move(prefix), frame.timed};
    }

    std::expected<std::optional<Child>, std::string> follow_link(const Frame& frame, const std::string& name) {
        const std::string entry_path = join(frame.path, name);
        auto canonical = platform::fs::canonicalize(entry_path);
        if (!canonical)
            return std::unexpected(
                fmt::format("无法解析路径 {}: {}", display(entry_path), os_error_text(canonical.error())));
        std::string target_path = canonical->native();
        if (!lies_under(target_path, root_)) {
            walk_log()->debug("manifest 跳过越界链接: {}", display(entry_path));
            return std::nullopt;
        }
        const auto target_name = last_component(target_path);
        if (!target_name.empty() && (is_ignored_dir_name(target_name) || is_agent_home_dir_name(target_name))) {
            walk_log()->debug("manifest 跳过指向忽略目录的链接: {}", display(entry_path));
            return std::nullopt;
        }
        auto target = platform::fs::status_followed(target_path);
        if (!target) return std::nullopt;
        // Listed under the link's own name, with the target's content.
        if (target->type == EntryType::File) {
            TRY(keep(*target, std::move(target_path), frame.rel_prefix, name));
            return std::nullopt;
        }
        if (target->type != EntryType::Directory) return std::nullopt;
        if (is_ignored_dir_name(name)) {
            walk_log()->debug("manifest 跳过忽略目录: {}", display(entry_path));
            return std::nullopt;
        }
        if (is_agent_home_dir_name(name)) return std::nullopt;
        // Files below a linked folder are listed under their real paths.
        return open_canonical(target_path);
    }

    const std::string& root_;
    ManifestVisitedSet& visited_;
    std::vector<ManifestWalkEntry>& entries_;
    TreeTimesTally* times_;
    WalkHashing* hashing_;
    std::vector<Frame> frames_;
};

}  // namespace

std::expected<void, std::string> walk_manifest_root(OpenFolder root, const std::string& canonical_root,
                                                    std::vector<ManifestWalkEntry>& entries, TreeTimesTally* times,
                                                    WalkHashing* hashing) {
    ManifestVisitedSet visited;
    visited.insert(canonical_root);
    if (times) times->own(root.own_times());
    Walk walk(canonical_root, visited, entries, times, hashing);
    return walk.run(Child{std::move(root), canonical_root, {}, true});
}

std::expected<void, std::string> walk_manifest_dir(const std::string& canonical_root,
                                                   const std::filesystem::path& folder, ManifestVisitedSet& visited,
                                                   std::vector<ManifestWalkEntry>& entries) {
    auto canonical = platform::fs::canonicalize(folder);
    if (!canonical)
        return std::unexpected(
            fmt::format("dir-unreadable: {}: {}", display(folder.native()), os_error_text(canonical.error())));
    Walk walk(canonical_root, visited, entries);
    TRY_ASSIGN(start, walk.open_canonical(canonical->native()));
    if (!start) return {};
    return walk.run(std::move(*start));
}

std::optional<UnixNanos> file_time_to_unix_nanos(const platform::fs::FileTime& time) {
    if (time.seconds < 0) return std::nullopt;
    return static_cast<UnixNanos>(time.seconds) * 1'000'000'000u + static_cast<UnixNanos>(time.nanoseconds);
}

bool is_ignored_file_name(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const auto name = last_component(path);
    if (name.empty() || name == "." || name == "..") return false;
    if (name.size() >= 2 && name[0] == '.' && name[1] == '_') return true;
    static constexpr std::array<std::string_view, 4> kNames{".ds_store", "thumbs.db", "desktop.ini", "__macosx"};
    return lower_name_in(name, kNames);
}

bool is_ignored_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 18> kNames{
        ".git",        ".hg",   ".svn",  ".spaces", ".pnpm-store", "node_modules", ".yarn", ".venv", "venv",
        "__pycache__", ".next", ".nuxt", ".turbo",  ".cache",      "target",       "dist",  "build", "output"};
    return lower_name_in(name, kNames);
}

bool is_agent_home_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 26> kNames{
        ".claude",  ".codex",        ".gemini",      ".cursor",   ".qwen",  ".trae",   ".windsurf",
        ".qoder",   ".codebuddy",    ".grok",        ".kimi",     ".cline", ".kilo",   ".roo",
        ".augment", ".augment-code", ".antigravity", ".openclaw", ".warp",  ".hermes", ".pi",
        ".dsh",     ".workbuddy",    ".zcode",       ".opencode", ".vscode"};
    return lower_name_in(name, kNames);
}

bool is_dependency_cache_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 2> kNames{"__pycache__", "node_modules"};
    return lower_name_in(name, kNames);
}

}  // namespace orvane_lib::sync
