// Cost of one trivial main command through the real dispatcher on the headless host: the call,
// the name match, the handler and the reply back to the caller.
#include <benchmark/benchmark.h>

#include "backend/lib/builder.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"

namespace {

void BM_DispatchMainCommand(benchmark::State& state) {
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
