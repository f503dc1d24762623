// Skill folder manifests over a whole library: every folder built cold with N threads, every
// folder rebuilt through a warm cache with nothing changed, one very large file, and the memory
// a 3,000-deep tree leaves resident.
//
// scripts/bench-manifest generates a library of 10,000 folders and a 1 GiB file, runs these
// benchmarks on them (QUILLMERE_MANIFEST_TREE, QUILLMERE_MANIFEST_BIG, QUILLMERE_BENCH_THREADS)
// and compares them with openssl and find in the same run. Without those variables a small
// library is generated here, so `make bench` measures something on its own.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "backend/platform/uuid.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/manifest_cache.hpp"
#include "desktop/logging.hpp"
#include "desktop/task_runtime.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane_lib;

std::size_t bench_threads() {
    if (const char* text = std::getenv("QUILLMERE_BENCH_THREADS")) {
        const long n = std::strtol(text, nullptr, 10);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void write_bytes(const fs::path& path, std::mt19937_64& random, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const auto word = random();
        std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The folders to build: the generated library's, or a small one made here.
struct Library {
    fs::path generated;  // removed at exit when made here
    std::vector<fs::path> folders;
    fs::path big_folder;

    Library() {
        desktop::log::init({.directory = {}, .console = false});
        const char* tree = std::getenv("QUILLMERE_MANIFEST_TREE");
        const char* big = std::getenv("QUILLMERE_MANIFEST_BIG");
        if (!tree || !big) generate();
        if (tree) list_folders(tree);
        if (big) big_folder = big;
    }
    ~Library() {
        std::error_code ignored;
        if (!generated.empty()) fs::remove_all(generated, ignored);
    }

    void list_folders(const fs::path& tree) {
        folders.clear();
        for (const auto& entry : fs::directory_iterator(tree))
            if (entry.is_directory()) folders.push_back(entry.path());
        std::sort(folders.begin(), folders.end());
    }

    void generate() {
        generated = fs::temp_directory_path() / ("quillmere-manifest-bench-" + platform::new_uuid_text());
        std::mt19937_64 random(42);
        for (int i = 0; i < 500; ++i) {
            const auto folder = generated / "skills" / fmt::format("skill-{:05}", i);
            write_bytes(folder / "SKILL.md", random, 2048);
            for (int f = 0; f < 4; ++f)
                write_bytes(folder / (f % 2 ? "scripts" : "references") / fmt::format("file-{}.md", f), random,
                            512u << (random() % 6));
        }
        write_bytes(generated / "big" / "blob.bin", random, 64u << 20);
        list_folders(generated / "skills");
        big_folder = generated / "big";
    }
};

// The pool builds hash on, as the task runtime's compute pool is handed down in the application.
desktop::ThreadPool& compute_pool() {
    static desktop::ThreadPool pool("bench-compute", std::max(1u, std::thread::hardware_concurrency()));
    return pool;
}

Library& library() {
    static Library l;
    return l;
}

bool build_all(const std::vector<fs::path>& folders, sync::ManifestCache& cache, std::size_t threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < folders.size(); i = next.fetch_add(1)) {
            auto manifest = sync::build_skill_manifest(folders[i], cache, compute_pool());
            if (!manifest) ok = false;
            benchmark::DoNotOptimize(manifest);
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return ok;
}

// Every folder with an empty cache: all files read and hashed.
void BM_ManifestCold(benchmark::State& state) {
    const auto& folders = library().folders;
    const auto threads = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_unique<sync::ManifestCache>();
        state.ResumeTiming();
        if (!build_all(folders, *cache, threads)) state.SkipWithError("a build failed");
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    state.counters["folders"] = static_cast<double>(folders.size());
}

// Every folder again with nothing changed: one metadata walk per folder, no file read. One cache
// remembers at most kMaxRoots folders, so a larger library is spread over as many caches as it
// needs; each folder still goes through a warm cache of its own.
void BM_ManifestCachedRebuild(benchmark::State& state) {
    const auto& folders = library().folders;
    std::vector<std::vector<fs::path>> shares;
    for (std::size_t i = 0; i < folders.size(); i += sync::ManifestCache::kMaxRoots)
        shares.emplace_back(folders.begin() + static_cast<std::ptrdiff_t>(i),
                            folders.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min(folders.size(), i + sync::ManifestCache::kMaxRoots)));
    std::vector<sync::ManifestCache> caches(shares.size());
    for (std::size_t s = 0; s < shares.size(); ++s)
        if (!build_all(shares[s], caches[s], bench_threads())) state.SkipWithError("a build failed");
    for (auto _ : state)
        for (std::size_t s = 0; s < shares.size(); ++s)
            if (!build_all(shares[s], caches[s], 1)) state.SkipWithError("a build failed");
    state.counters["folders"] = static_cast<double>(folders.size());
}

// One folder holding one large file.
void BM_ManifestLargeFile(benchmark::State& state) {
    const auto& folder = library().big_folder;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        sync::ManifestCache cache;
        auto manifest = sync::build_skill_manifest(folder, cache, compute_pool());
        if (!manifest) {
            state.SkipWithError(manifest.error().c_str());
            break;
        }
        bytes += manifest->total_size;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Resident memory of this process, from the kernel's own account.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A chain of 3,000 nested folders with SKILL.md at the top, made through descriptors (the whole
// path is longer than one system call takes); removed at exit.
struct DeepTree {
    fs::path root = fs::temp_directory_path() / ("quillmere-deep-" + platform::new_uuid_text());

    DeepTree() {
        fs::create_directories(root);
        std::ofstream(root / "SKILL.md") << "---\nname: deep\n---\n";
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; fd >= 0 && level < 3000; ++level) {
            if (::mkdirat(fd, "d", 0755) != 0) break;
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        if (fd >= 0) ::close(fd);
    }
    ~DeepTree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The manifest of a 3,000-deep tree, built on one long-lived thread as the runtime's threads are:
// what the walk keeps per thread stays, what it frees does not. Counters: resident memory before
// the first build and after the last, in KiB.
void BM_ManifestDeepTreeMemory(benchmark::State& state) {
    static const DeepTree tree;
    const fs::path& root = tree.root;
    static desktop::ThreadPool walker("bench-walker", 1);
    const auto build_on_walker = [&] {
        std::promise<bool> built;
        walker.submit([&] {
            sync::ManifestCache cache;
            built.set_value(sync::build_skill_manifest(root, cache, compute_pool()).has_value());
        });
        return built.get_future().get();
    };
    const long before = resident_kib();
    for (auto _ : state)
        if (!build_on_walker()) state.SkipWithError("the build failed");
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_after_kib"] = static_cast<double>(resident_kib());
}

const auto* registered = [] {
    benchmark::RegisterBenchmark("BM_ManifestCold", BM_ManifestCold)
        ->Arg(static_cast<std::int64_t>(bench_threads()))
        ->ArgName("threads")
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ManifestCachedRebuild", BM_ManifestCachedRebuild)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ManifestDeepTreeMemory", BM_ManifestDeepTreeMemory)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return benchmark::RegisterBenchmark("BM_ManifestLargeFile", BM_ManifestLargeFile)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}();

}  // namespace
