// Cost of one trivial main command through the real dispatcher on the headless host: the call,
// the name match, the handler and the reply back to the caller.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "backend/lib/builder.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"

namespace {

void BM_DispatchMainCommand(benchmark::State& state) {
    // A throwaway home: the set-up creates its data folder and database there.
    char dir[] = "/tmp/quillmere-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        ::unsetenv(var);
    ::setenv("HOME", dir, 1);
    desktop::log::init({.directory = {}, .console = false});
    desktop::HeadlessHost host;
    if (!host.start(orvane_lib::lib::make_builder())) {
        state.SkipWithError("host did not start");
        return;
    }
    for (auto _ : state) {
        auto reply = host.invoke("e2e_paths", desktop::Payload{});
        benchmark::DoNotOptimize(reply);
    }
}

}  // namespace

BENCHMARK(BM_DispatchMainCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
