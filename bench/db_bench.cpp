// Start-up cost of the database: opening and migrating a new file (all 45 scripts), and opening
// a file whose schema is already current (45 checksum checks, a recent backup present).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "backend/db/open_database.hpp"
#include "desktop/logging.hpp"

namespace {

namespace fs = std::filesystem;

fs::path bench_folder(const char* name) {
    fs::path folder = fs::temp_directory_path() / ("quillmere-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void quiet_database_logs() {
    // 45 "Applied migration" lines per iteration would measure the console, not the database.
    desktop::log::target("orvane_lib::db")->set_level(spdlog::level::warn);
    desktop::log::target("orvane_lib::db::migrations")->set_level(spdlog::level::warn);
}

void BM_OpenFreshDatabase(benchmark::State& state) {
    quiet_database_logs();
    const fs::path folder = bench_folder("fresh");
    std::size_t round = 0;
    for (auto _ : state) {
        const fs::path path = folder / ("orvane-" + std::to_string(round++) + ".db");
        auto db = orvane_lib::db::open_database(path);
        if (!db) {
            state.SkipWithError(db.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(db);
    }
    fs::remove_all(folder);
}

void BM_OpenCurrentDatabase(benchmark::State& state) {
    quiet_database_logs();
    const fs::path folder = bench_folder("current");
    const fs::path path = folder / "orvane.db";
    // The first two opens migrate and then write the one backup that later opens find recent.
    for (int i = 0; i < 2; ++i) {
        if (auto db = orvane_lib::db::open_database(path); !db) {
            state.SkipWithError(db.error().to_string().c_str());
            return;
        }
    }
    for (auto _ : state) {
        auto db = orvane_lib::db::open_database(path);
        if (!db) {
            state.SkipWithError(db.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(db);
    }
    fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_OpenFreshDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCurrentDatabase)->Unit(benchmark::kMillisecond);
