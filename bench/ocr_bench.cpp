// Text recognition of one screenshot through the whole recognition (decode, engine, lines), as
// the command runs it. The image comes from QUILLMERE_OCR_BENCH_IMAGE (scripts/bench-ocr renders
// one and compares with the tesseract program on it). BM_RecognizeLargeImage reads the image in
// QUILLMERE_OCR_BENCH_LARGE_IMAGE (the script makes one at the side limit) and reports the
// process's peak memory, so it runs alone in its own process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backend/platform/ocr.hpp"

namespace {

// Recognises the image that `variable` names once per iteration; false when it could not.
bool recognize_named_image(benchmark::State& state, const char* variable) {
    const char* path = std::getenv(variable);
    if (!path) {
        state.SkipWithError((std::string(variable) + " names no image").c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::size_t lines = 0;
    for (auto _ : state) {
        auto result = orvane_lib::platform::ocr::recognize_image_text(bytes);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return false;
        }
        lines = result->lines.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["lines"] = static_cast<double>(lines);
    return true;
}

void BM_RecognizeScreenshot(benchmark::State& state) { recognize_named_image(state, "QUILLMERE_OCR_BENCH_IMAGE"); }
BENCHMARK(BM_RecognizeScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RecognizeLargeImage(benchmark::State& state) {
    if (!recognize_named_image(state, "QUILLMERE_OCR_BENCH_LARGE_IMAGE")) return;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}
BENCHMARK(BM_RecognizeLargeImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
