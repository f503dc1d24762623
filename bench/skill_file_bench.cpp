// Reading one file out of a skill folder while another thread keeps swapping that file for a
// link to a file outside the folder and back. Counters: reads that returned the inside content,
// reads refused, and reads that returned the outside content (escapes), which must stay 0; a run
// with an escape is reported as an error. Bounded: a fixed number of reads per iteration.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "backend/platform/uuid.hpp"
#include "backend/sync/download_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane_lib;

constexpr int kReadsPerIteration = 5000;

void BM_ReadSkillFileWhileSwapped(benchmark::State& state) {
    const fs::path base = fs::temp_directory_path() / ("quillmere-swap-" + platform::new_uuid_text());
    const fs::path skill = base / "skill";
    fs::create_directories(skill);
    fs::create_directories(base / "outside");
    std::ofstream(base / "outside" / "secret") << "outside";
    std::ofstream(base / "inside-copy") << "inside";
    fs::copy_file(base / "inside-copy", skill / "file.md");
    fs::create_symlink(base / "outside" / "secret", base / "swap-link");

    // Swaps by rename, so at every instant the name is either the file or the link.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const auto file = (skill / "file.md").string();
        const auto parked = (base / "parked").string();
        const auto link = (base / "swap-link").string();
        const auto link_parked = (base / "link-parked").string();
        while (!stop.load(std::memory_order_relaxed)) {
            std::rename(file.c_str(), parked.c_str());
            std::rename(link.c_str(), file.c_str());
            std::rename(file.c_str(), link_parked.c_str());
            std::rename(link_parked.c_str(), link.c_str());
            std::rename(parked.c_str(), file.c_str());
        }
    });

    std::int64_t inside = 0, refused = 0, escaped = 0;
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerIteration; ++i) {
            auto bytes = sync::read_skill_file_content(skill, "file.md");
            if (!bytes) ++refused;
            else if (std::string(bytes->begin(), bytes->end()) == "outside") ++escaped;
            else ++inside;
        }
    }
    stop = true;
    swapper.join();
    std::error_code ignored;
    fs::remove_all(base, ignored);

    state.counters["inside"] = static_cast<double>(inside);
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["escaped"] = static_cast<double>(escaped);
    if (escaped > 0) state.SkipWithError("a read followed the swapped link out of the folder");
}

const auto* registered = benchmark::RegisterBenchmark("BM_ReadSkillFileWhileSwapped", BM_ReadSkillFileWhileSwapped)
                             -> Iterations(4) -> UseRealTime() -> Unit(benchmark::kMillisecond);

}  // namespace
