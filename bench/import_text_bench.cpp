// Reading pasted text into import sources: one long line of repeated install commands, and 50 MB
// texts, ordinary and hostile. The time grows with the size of the text, not with its square.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/context/import_endpoints.hpp"
#include "backend/skill_import/import_text.hpp"

namespace {

namespace si = orvane_lib::skill_import;

constexpr std::size_t kFiftyMegabytes = 50u * 1024 * 1024;

std::string repeated(std::string_view piece, std::size_t size) {
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size) text += piece;
    return text;
}

void run(benchmark::State& state, const std::string& text) {
    const orvane_lib::context::ImportEndpoints endpoints;
    for (auto _ : state) benchmark::DoNotOptimize(si::parse_import_text(text, endpoints));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_ImportTextRepeatedCommandLine(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "npx skills add a/b ";
    run(state, text);
}

void BM_ImportTextFiftyMegabytes(benchmark::State& state) {
    static const std::string text = repeated(
        "Install with npx skills add owner/repo --skill pdf, or see https://github.com/owner/repo/tree/main/skills/pdf\n"
        "git clone https://github.com/other/tools.git and github:third/kit#abc1234, veltrama install @team/tool\n"
        "Plain prose between the commands, as a long pasted page would have it.\n",
        kFiftyMegabytes);
    run(state, text);
}

// One line without breaks or blanks where every phrase sees the whole rest of the text.
void BM_ImportTextFiftyMegabytesHostile(benchmark::State& state) {
    static const std::string pieces[] = {
        repeated("npx skills add ", kFiftyMegabytes),
        repeated("git clone x ", kFiftyMegabytes),
        repeated("github:", kFiftyMegabytes),
        repeated("github.com/", kFiftyMegabytes),
        repeated("~github.com/a/b/blob/", kFiftyMegabytes),
        repeated("veltrama.com/skills/", kFiftyMegabytes),
    };
    run(state, pieces[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_ImportTextRepeatedCommandLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportTextFiftyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportTextFiftyMegabytesHostile)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);
