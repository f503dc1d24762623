#include "backend/sync/manifest.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/front_matter.hpp"
#include "backend/sync/manifest_cache.hpp"
#include "backend/sync/media_types.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/logging.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::sync {
namespace {

using platform::os_error_text;

// Every file is streamed through a buffer of this size; one per hashing thread, reused from file
// to file, so hashing a tree allocates nothing per file.
constexpr std::size_t kReadBufferSize = 262'144;
// Below this much unread content a build hashes on its own thread: handing out the work would
// cost more than it saves.
constexpr std::uint64_t kParallelHashBytes = 8ull << 20;
// Larger files ask the kernel for aggressive read-ahead.
constexpr std::uint64_t kSequentialHintBytes = 1ull << 20;

const std::shared_ptr<spdlog::logger>& sync_log() {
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

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Names on Linux are bytes; manifests carry text, so invalid sequences become U+FFFD.
std::string name_text(std::string_view name) {
    return is_ascii(name) ? std::string(name) : text::to_valid_utf8(name);
}

std::string display(std::string_view native) { return name_text(native); }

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

// The "/"-terminated relative prefix of a canonical folder below the root ("" for the root).
std::string relative_prefix(std::string_view canonical_folder, std::string_view root) {
    if (canonical_folder.size() == root.size()) return {};
    auto rest = canonical_folder.substr(root.size());
    if (rest.starts_with('/')) rest.remove_prefix(1);
    std::string out = name_text(rest);
    out += '/';
    return out;
}

std::string_view last_component(std::string_view canonical) {
    const auto slash = canonical.rfind('/');
    return slash == std::string_view::npos ? canonical : canonical.substr(slash + 1);
}

std::expected<std::string, int> real_path(const char* path) {
    char* resolved = ::realpath(path, nullptr);
    if (!resolved) return std::unexpected(errno);
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The canonical path of an open folder as the kernel names it: one query however deep the path
// is. Falls back to resolving `path` when the kernel's name cannot be used.
std::expected<std::string, int> canonical_of_open_dir(int fd, const char* path) {
    char proc_link[40];
    std::snprintf(proc_link, sizeof proc_link, "/proc/self/fd/%d", fd);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(proc_link, buffer, sizeof buffer);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer && buffer[0] == '/') {
        std::string_view name(buffer, static_cast<std::size_t>(length));
        if (!name.ends_with(" (deleted)")) return std::string(name);
    }
    return real_path(path);
}

int open_dir(const char* path) { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

std::optional<UnixNanos> modified_of(const struct stat& st) { return file_time_to_unix_nanos(st.st_mtim); }

// ----- walk -----

constexpr std::size_t kListingBufferSize = 32768;

char* listing_buffer(std::size_t depth) {
    thread_local std::vector<std::unique_ptr<char[]>> buffers;
    while (buffers.size() <= depth) buffers.push_back(std::make_unique<char[]>(kListingBufferSize));
    return buffers[depth].get();
}

struct Walk {
    const std::string& root;
    ManifestVisitedSet& visited;
    std::vector<ManifestWalkEntry>& entries;
    std::size_t depth = 0;

    void keep(const struct stat& st, std::string absolute, std::string relative) {
        entries.push_back(ManifestWalkEntry{modified_of(st), std::move(absolute), std::move(relative),
                                            static_cast<std::uint64_t>(st.st_size), false});
    }

    // Lists the canonical folder open at `fd` (taken over and closed here). Folders are read with
    // one reusable buffer per depth: the parent's buffer stays in use while a child is listed.
    std::expected<void, std::string> list(int fd, const std::string& folder, const std::string& rel_prefix) {
        char* buffer = listing_buffer(depth);
        for (;;) {
            const ssize_t filled = ::getdents64(fd, buffer, kListingBufferSize);
            if (filled < 0) {
                const int error = errno;
                ::close(fd);
                return std::unexpected(os_error_text(error));
            }
            if (filled == 0) break;
            for (ssize_t offset = 0; offset < filled;) {
                const auto* item = reinterpret_cast<const struct dirent64*>(buffer + offset);
                offset += item->d_reclen;
                ++depth;
                auto listed = list_entry(fd, item->d_name, item->d_type, folder, rel_prefix);
                --depth;
                if (!listed) {
                    ::close(fd);
                    return listed;
                }
            }
        }
        ::close(fd);
        return {};
    }

    std::expected<void, std::string> list_entry(int dfd, const char* raw_name, unsigned char type, const std::string& folder,
                                                const std::string& rel_prefix) {
        const std::string_view name(raw_name);
        if (name == "." || name == "..") return {};
        if (is_ignored_file_name(name)) return {};

        // The listing names the type; only files (for size and time) and links need their own
        // metadata. Pipes, sockets and devices are not content, and opening a pipe would block.
        struct stat own {};
        if (type == DT_REG || type == DT_LNK || type == DT_UNKNOWN) {
            if (::fstatat(dfd, raw_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
                sync_log()->debug("manifest 跳过无法识别的条目 {}: {}", display(join(folder, name)), os_error_text(errno));
                return {};
            }
            if (S_ISLNK(own.st_mode)) return follow_link(folder, name, rel_prefix);
            // Not a link: inside a canonical folder the entry's own path is already canonical.
            if (S_ISREG(own.st_mode)) {
                keep(own, join(folder, name), rel_prefix + name_text(name));
                return {};
            }
            if (!S_ISDIR(own.st_mode)) return {};
        } else if (type != DT_DIR) {
            return {};
        }

        if (is_ignored_dir_name(name)) {
            sync_log()->debug("manifest 跳过忽略目录: {}", display(join(folder, name)));
            return {};
        }
        if (is_agent_home_dir_name(name)) return {};
        std::string child = join(folder, name);
        if (!visited.insert(child).second) return {};
        const int child_fd = ::openat(dfd, raw_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (child_fd < 0) {
            // Gone since it was listed: as if its metadata could not be read.
            if (errno == ENOENT) {
                sync_log()->debug("manifest 跳过无法识别的条目 {}: {}", display(child), os_error_text(errno));
                return {};
            }
            return std::unexpected(fmt::format("dir-unreadable: {}: {}", display(child), os_error_text(errno)));
        }
        return list(child_fd, child, rel_prefix + name_text(name) + '/');
    }

    std::expected<void, std::string> follow_link(const std::string& folder, std::string_view name,
                                                 const std::string& rel_prefix) {
        const std::string entry_path = join(folder, name);
        auto canonical = real_path(entry_path.c_str());
        if (!canonical)
            return std::unexpected(fmt::format("无法解析路径 {}: {}", display(entry_path), os_error_text(canonical.error())));
        if (!lies_under(*canonical, root)) {
            sync_log()->debug("manifest 跳过越界链接: {}", display(entry_path));
            return {};
        }
        const auto target_name = last_component(*canonical);
        if (!target_name.empty() && (is_ignored_dir_name(target_name) || is_agent_home_dir_name(target_name))) {
            sync_log()->debug("manifest 跳过指向忽略目录的链接: {}", display(entry_path));
            return {};
        }
        struct stat target;
        if (::stat(canonical->c_str(), &target) != 0) return {};
        if (S_ISREG(target.st_mode)) {
            // Listed under the link's own name, with the target's content.
            keep(target, std::move(*canonical), rel_prefix + name_text(name));
            return {};
        }
        if (!S_ISDIR(target.st_mode)) return {};
        if (is_ignored_dir_name(name)) {
            sync_log()->debug("manifest 跳过忽略目录: {}", display(entry_path));
            return {};
        }
        if (is_agent_home_dir_name(name)) return {};
        // Files below a linked folder are listed under their real paths.
        return list_canonical(*canonical);
    }

    std::expected<void, std::string> list_canonical(const std::string& canonical) {
        if (!lies_under(canonical, root)) return {};
        if (!visited.insert(canonical).second) return {};
        const int fd = open_dir(canonical.c_str());
        if (fd < 0) return std::unexpected(fmt::format("dir-unreadable: {}: {}", display(canonical), os_error_text(errno)));
        return list(fd, canonical, relative_prefix(canonical, root));
    }
};

// ----- hashing -----

const EVP_MD* sha256_md() {
    // Fetched once: an implicit fetch on every digest start costs more than hashing a small file.
    static const EVP_MD* md = [] {
        EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? static_cast<const EVP_MD*>(fetched) : EVP_sha256();
    }();
    return md;
}

struct HashThreadState {
    std::unique_ptr<char, decltype(&std::free)> buffer{nullptr, &std::free};
    EVP_MD_CTX* ctx = nullptr;

    HashThreadState() {
        void* memory = std::aligned_alloc(4096, kReadBufferSize);
        if (!memory) throw std::bad_alloc();
        std::memset(memory, 0, kReadBufferSize);
        buffer.reset(static_cast<char*>(memory));
        ctx = EVP_MD_CTX_new();
        if (!ctx) throw std::bad_alloc();
    }
    ~HashThreadState() { EVP_MD_CTX_free(ctx); }
};

HashThreadState& hash_thread_state() {
    thread_local HashThreadState state;
    return state;
}

void write_hex(const unsigned char* digest, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.resize(64);
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0xf];
    }
}

struct HashJob {
    const ManifestWalkEntry* entry = nullptr;
    records::ManifestFile* out = nullptr;
    std::string* capture = nullptr;  // receives the bytes read (only SKILL.md's)
    std::string error{};
};

// Streams one file through the thread's buffer. `size` is what was actually read, so a file that
// grows or shrinks meanwhile is described as it was hashed.
void run_hash_job(HashJob& job) {
    const char* path = job.entry->absolute_path.c_str();
    const auto fail = [&job](int error) {
        job.error = fmt::format("无法读取文件 {}: {}", display(job.entry->absolute_path), os_error_text(error));
    };
    // O_NONBLOCK: should the file have been replaced by a pipe since the walk, reading must not hang.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(errno);
    if (job.entry->size >= kSequentialHintBytes) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    HashThreadState& state = hash_thread_state();
    EVP_DigestInit_ex2(state.ctx, sha256_md(), nullptr);
    std::uint64_t count = 0;
    for (;;) {
        const ssize_t n = ::read(fd, state.buffer.get(), kReadBufferSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (n == 0) break;
        EVP_DigestUpdate(state.ctx, state.buffer.get(), static_cast<std::size_t>(n));
        if (job.capture) job.capture->append(state.buffer.get(), static_cast<std::size_t>(n));
        count += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state.ctx, digest, &length);
    write_hex(digest, job.out->blob_hash);
    job.out->size = count;
}

void run_hash_job_guarded(HashJob& job) noexcept {
    try {
        run_hash_job(job);
    } catch (const std::exception& e) {
        job.error = fmt::format("无法读取文件 {}: {}", display(job.entry->absolute_path), e.what());
    }
}

std::size_t hash_pool_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

desktop::ThreadPool& hash_pool() {
    // Never destroyed: a build may still be hashing while the process exits.
    static desktop::ThreadPool* pool = new desktop::ThreadPool("manifest-hash", hash_pool_threads());
    return *pool;
}

// Shared by the building thread and the pool threads that help it. Jobs are only touched through
// indices below their count, and the builder waits for every such index to finish, so a helper
// that starts late only ever sees an exhausted counter.
struct HashBatch {
    HashJob* jobs = nullptr;
    std::vector<std::size_t> order;  // largest first, so no thread is left with a big file at the end
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable all_done;

    void work() {
        const std::size_t count = order.size();
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            run_hash_job_guarded(jobs[order[i]]);
            if (done.fetch_add(1) + 1 == count) {
                std::lock_guard lock(mutex);
                all_done.notify_all();
            }
        }
    }
    void wait() {
        std::unique_lock lock(mutex);
        all_done.wait(lock, [this] { return done.load() == order.size(); });
    }
};

void hash_all(std::vector<HashJob>& jobs) {
    std::uint64_t bytes = 0;
    for (const auto& job : jobs) bytes += job.entry->size;
    if (jobs.size() < 2 || bytes < kParallelHashBytes || hash_pool_threads() < 2) {
        for (auto& job : jobs) run_hash_job_guarded(job);
        return;
    }
    auto batch = std::make_shared<HashBatch>();
    batch->jobs = jobs.data();
    batch->order.resize(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) batch->order[i] = i;
    std::stable_sort(batch->order.begin(), batch->order.end(),
                     [&jobs](std::size_t a, std::size_t b) { return jobs[a].entry->size > jobs[b].entry->size; });
    const std::size_t helpers = std::min(hash_pool_threads(), jobs.size()) - 1;
    for (std::size_t i = 0; i < helpers; ++i) hash_pool().submit([batch] { batch->work(); });
    batch->work();
    batch->wait();
}

bool is_top_level_skill_md(std::string_view path) {
    static constexpr std::string_view kName = "skill.md";
    if (path.size() != kName.size()) return false;
    for (std::size_t i = 0; i < kName.size(); ++i)
        if (ascii_lower(path[i]) != kName[i]) return false;
    return true;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), with a fast path over
// the plain ASCII that makes up most SKILL.md files.
bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += length;
    }
    return true;
}

std::optional<std::string> declared_icon_of(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    return parse_declared_icon(text);
}

// The root opened for listing, with its canonical path; or the text of the first failing step.
struct OpenedRoot {
    int fd = -1;
    std::string canonical;
};

std::expected<OpenedRoot, std::string> open_root(const std::filesystem::path& path) {
    const std::string shown = display(path.native());
    const int fd = open_dir(path.c_str());
    if (fd >= 0) {
        auto canonical = canonical_of_open_dir(fd, path.c_str());
        if (!canonical) {
            ::close(fd);
            return std::unexpected(fmt::format("dir-unreadable: {}: {}", shown, os_error_text(canonical.error())));
        }
        return OpenedRoot{fd, std::move(*canonical)};
    }
    // The folder cannot be opened: tell why, in the order a caller expects to learn it.
    const int open_error = errno;
    const auto state = probe_skill_folder(path);
    if (state != SkillFolderState::Usable) return std::unexpected(fmt::format("{}: {}", skill_folder_state_word(state), shown));
    auto canonical = real_path(path.c_str());
    if (!canonical) return std::unexpected(fmt::format("dir-unreadable: {}: {}", shown, os_error_text(canonical.error())));
    struct stat st;
    if (::stat(canonical->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(fmt::format("not-a-dir: {}", display(*canonical)));
    return std::unexpected(fmt::format("dir-unreadable: {}: {}", display(*canonical), os_error_text(open_error)));
}

}  // namespace

// ----- name tests -----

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
        ".git", ".hg",         ".svn",   ".spaces", ".pnpm-store", "node_modules", ".yarn",  ".venv",  "venv",
        "__pycache__", ".next", ".nuxt", ".turbo",  ".cache",      "target",       "dist",   "build",  "output"};
    return lower_name_in(name, kNames);
}

bool is_agent_home_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 26> kNames{
        ".claude", ".codex",  ".gemini",  ".cursor",   ".qwen",          ".trae",        ".windsurf",
        ".qoder",  ".codebuddy", ".grok", ".kimi",     ".cline",         ".kilo",        ".roo",
        ".augment", ".augment-code", ".antigravity", ".openclaw", ".warp", ".hermes", ".pi",
        ".dsh",    ".workbuddy", ".zcode", ".opencode", ".vscode"};
    return lower_name_in(name, kNames);
}

bool is_dependency_cache_dir_name(std::string_view name) {
    static constexpr std::array<std::string_view, 2> kNames{"__pycache__", "node_modules"};
    return lower_name_in(name, kNames);
}

// ----- probe -----

SkillFolderState probe_skill_folder(const std::filesystem::path& path) {
    // A path below a file is as missing as one below nothing, as the other folder operations see it.
    const auto not_found = [] { return platform::fs::is_not_found(platform::fs::last_errno_code()); };
    struct stat own;
    if (::lstat(path.c_str(), &own) != 0) return not_found() ? SkillFolderState::DirMissing : SkillFolderState::Usable;
    if (S_ISLNK(own.st_mode)) {
        struct stat target;
        if (::stat(path.c_str(), &target) != 0) return not_found() ? SkillFolderState::LinkBroken : SkillFolderState::Usable;
        return S_ISDIR(target.st_mode) ? SkillFolderState::Usable : SkillFolderState::LinkBroken;
    }
    return S_ISDIR(own.st_mode) ? SkillFolderState::Usable : SkillFolderState::NotADir;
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

// ----- the walk and the build -----

std::expected<void, std::string> walk_manifest_dir(const std::string& canonical_root, const std::filesystem::path& folder,
                                                   ManifestVisitedSet& visited, std::vector<ManifestWalkEntry>& entries) {
    auto canonical = real_path(folder.c_str());
    if (!canonical)
        return std::unexpected(
            fmt::format("dir-unreadable: {}: {}", display(folder.native()), os_error_text(canonical.error())));
    Walk walk{canonical_root, visited, entries};
    return walk.list_canonical(*canonical);
}

std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path) {
    return build_skill_manifest(path, process_manifest_cache());
}

std::expected<records::SkillManifest, std::string> build_skill_manifest(const std::filesystem::path& path,
                                                                        ManifestCache& cache) {
    auto opened = open_root(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    const std::string root = std::move(opened->canonical);

    std::vector<ManifestWalkEntry> entries;
    ManifestVisitedSet visited;
    visited.insert(root);
    Walk walk{root, visited, entries};
    if (auto listed = walk.list(opened->fd, root, ""); !listed) return std::unexpected(std::move(listed.error()));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ManifestWalkEntry& a, const ManifestWalkEntry& b) { return a.relative_path < b.relative_path; });

    const auto cached = cache.lookup(root);
    if (cached && cached->manifest.files.size() == entries.size() &&
        manifest_fingerprints_match(entries, cached->fingerprints))
        return cached->manifest;

    records::SkillManifest manifest;
    manifest.files.resize(entries.size());
    std::vector<HashJob> jobs;
    std::optional<std::size_t> icon_file;
    std::string skill_md_text;
    bool skill_md_captured = false;
    const auto& cached_files = cached ? cached->manifest.files : manifest.files;
    const bool reuse = cached && !cached->fingerprints.empty();

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ManifestWalkEntry& entry = entries[i];
        records::ManifestFile& file = manifest.files[i];
        file.path = entry.relative_path;
        if (auto mime = media_type_for_path(entry.absolute_path)) file.mime = std::string(*mime);
        file.executable = entry.executable;
        const bool is_icon_file = !icon_file && is_top_level_skill_md(file.path);
        if (is_icon_file) icon_file = i;

        if (reuse) {
            const FileFingerprint* fingerprint = cached->fingerprints.find(entry.relative_path);
            if (fingerprint && fingerprint->size == entry.size && fingerprint->executable == entry.executable &&
                fingerprint->modified == entry.modified) {
                // The last file under this path, as a map built from the list would keep.
                auto it = std::upper_bound(cached_files.begin(), cached_files.end(), entry.relative_path,
                                           [](const std::string& key, const records::ManifestFile& f) { return key < f.path; });
                if (it != cached_files.begin() && std::prev(it)->path == entry.relative_path) {
                    file.blob_hash = std::prev(it)->blob_hash;
                    file.size = entry.size;
                    continue;
                }
            }
        }
        jobs.push_back(HashJob{&entry, &file, nullptr, {}});
        if (is_icon_file) {
            jobs.back().capture = &skill_md_text;
            skill_md_captured = true;
        }
    }

    hash_all(jobs);
    for (const auto& job : jobs)
        if (!job.error.empty()) return std::unexpected(job.error);

    for (const auto& file : manifest.files) manifest.total_size += file.size;
    if (icon_file) {
        if (skill_md_captured) {
            manifest.declared_icon = declared_icon_of(skill_md_text);
        } else if (auto text = read_skill_relative_file(root, manifest.files[*icon_file].path)) {
            manifest.declared_icon = declared_icon_of(*text);
        }
    }
    manifest.root_path = display(root);
    manifest.content_hash = compute_manifest_content_hash(manifest.files);
    cache.store(root, manifest, entries);
    return manifest;
}

// ----- digests, times and SKILL.md -----

std::string compute_manifest_content_hash(std::span<const records::ManifestFile> files) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex2(ctx, sha256_md(), nullptr);
    static constexpr unsigned char kZero = 0;
    for (const auto& file : files) {
        EVP_DigestUpdate(ctx, file.path.data(), file.path.size());
        EVP_DigestUpdate(ctx, &kZero, 1);
        EVP_DigestUpdate(ctx, file.blob_hash.data(), file.blob_hash.size());
        EVP_DigestUpdate(ctx, &kZero, 1);
        unsigned char size[8];
        for (int i = 0; i < 8; ++i) size[i] = static_cast<unsigned char>(file.size >> (8 * i));
        EVP_DigestUpdate(ctx, size, sizeof size);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    std::string out;
    write_hex(digest, out);
    return out;
}

std::optional<UnixNanos> file_time_to_unix_nanos(const struct timespec& time) {
    if (time.tv_sec < 0) return std::nullopt;
    return static_cast<UnixNanos>(time.tv_sec) * 1'000'000'000u + static_cast<UnixNanos>(time.tv_nsec);
}

std::expected<std::string, std::string> read_skill_relative_file(const std::filesystem::path& root,
                                                                 std::string_view relative_path) {
    const std::string path = join(root.native(), relative_path);
    const auto fail = [&path](int error) {
        return std::unexpected(fmt::format("无法读取文件 {}: {}", display(path), os_error_text(error)));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(errno);
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> parse_declared_icon(std::string_view text) {
    auto icon = parse_skill_front_matter(text).icon;
    if (icon && text::is_blank(*icon)) return std::nullopt;
    return icon;
}

}  // namespace orvane_lib::sync
