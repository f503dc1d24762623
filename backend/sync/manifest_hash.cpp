#include "backend/sync/manifest_hash.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/sync/pool_batch.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::sync {
namespace {

// Every file is streamed through a buffer of this size; one per hashing thread, reused from file
// to file, so hashing a tree allocates nothing per file.
constexpr std::size_t kReadBufferSize = 262'144;
// Below this much unread content a build hashes on its own thread: handing out the work would
// cost more than it saves.
constexpr std::uint64_t kParallelHashBytes = 8ull << 20;
// Larger files ask the kernel for aggressive read-ahead.
constexpr std::uint64_t kSequentialHintBytes = 1ull << 20;

struct HashThreadState {
    std::unique_ptr<char, decltype(&std::free)> buffer{nullptr, &std::free};
    platform::Sha256 digest;

    HashThreadState() {
        void* memory = std::aligned_alloc(4096, kReadBufferSize);
        if (!memory) throw std::bad_alloc();
        std::memset(memory, 0, kReadBufferSize);
        buffer.reset(static_cast<char*>(memory));
    }
};

HashThreadState& hash_thread_state() {
    thread_local HashThreadState state;
    return state;
}

struct HashJob {
    const FileHashRequest* request = nullptr;
    std::string error{};
};

std::string read_failure(const HashJob& job, std::string_view cause) {
    return fmt::format("无法读取文件 {}: {}", text::to_valid_utf8(job.request->entry->absolute_path), cause);
}

// Feeds what `stream` reads through the thread's buffer into its digest (and into `capture`):
// the blobHash into `blob_hash`, the number of bytes read as the result.
template <class Stream>
platform::fs::FsResult<std::uint64_t> digest_stream(std::string& blob_hash, std::string* capture, Stream stream) {
    HashThreadState& state = hash_thread_state();
    state.digest.reset();
    auto count = stream(std::span<char>{state.buffer.get(), kReadBufferSize}, [&](std::string_view piece) {
        state.digest.update(piece);
        if (capture) capture->append(piece);
    });
    if (count) blob_hash = platform::to_hex(state.digest.finish());
    return count;
}

// Streams one file through the thread's buffer. `size` is what was actually read, so a file that
// grows or shrinks meanwhile is described as it was hashed.
void run_hash_job(HashJob& job) {
    const FileHashRequest& request = *job.request;
    const bool sequential = request.entry->size >= kSequentialHintBytes;
    auto count = digest_stream(request.out->blob_hash, request.capture, [&](std::span<char> buffer, auto consume) {
        return platform::fs::stream_file(request.entry->absolute_path, buffer, sequential, consume);
    });
    if (!count) {
        job.error = read_failure(job, platform::os_error_text(count.error()));
        return;
    }
    request.out->size = *count;
}

void run_hash_job_guarded(HashJob& job) noexcept {
    try {
        run_hash_job(job);
    } catch (const std::exception& e) {
        job.error = read_failure(job, e.what());
    }
}

void hash_all(std::vector<HashJob>& jobs, desktop::ThreadPool& pool) {
    std::uint64_t bytes = 0;
    for (const auto& job : jobs) bytes += job.request->entry->size;
    if (jobs.size() < 2 || bytes < kParallelHashBytes) {
        for (auto& job : jobs) run_hash_job_guarded(job);
        return;
    }
    // Largest first, so no thread is left with a big file at the end.
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&jobs](std::size_t a, std::size_t b) {
        return jobs[a].request->entry->size > jobs[b].request->entry->size;
    });
    run_pool_batch(jobs.size(), pool_batch_threads(), pool,
                   [&](std::size_t i) { run_hash_job_guarded(jobs[order[i]]); });
}

}  // namespace

std::expected<void, std::string> hash_manifest_files(std::span<const FileHashRequest> requests,
                                                     desktop::ThreadPool& pool) {
    std::vector<HashJob> jobs;
    jobs.reserve(requests.size());
    for (const auto& request : requests) jobs.push_back(HashJob{&request});
    hash_all(jobs, pool);
    for (const auto& job : jobs)
        if (!job.error.empty()) return std::unexpected(job.error);
    return {};
}

std::expected<std::uint64_t, std::error_code> hash_open_file(int fd, std::string& blob_hash, std::string* capture) {
    return digest_stream(blob_hash, capture, [fd](std::span<char> buffer, auto consume) {
        return platform::fs::stream_open_file(fd, buffer, consume);
    });
}

std::string compute_manifest_content_hash(std::span<const records::ManifestFile> files) {
    platform::Sha256 digest;
    static constexpr char kZero = 0;
    for (const auto& file : files) {
        digest.update(file.path);
        digest.update({&kZero, 1});
        digest.update(file.blob_hash);
        digest.update({&kZero, 1});
        char size[8];
        for (int i = 0; i < 8; ++i) size[i] = static_cast<char>(file.size >> (8 * i));
        digest.update({size, sizeof size});
    }
    return platform::to_hex(digest.finish());
}

}  // namespace orvane_lib::sync
