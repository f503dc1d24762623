// Text recognition of one screenshot through the whole recognition (decode, engine, lines), as
// the command runs it. The image comes from QUILLMERE_OCR_BENCH_IMAGE (scripts/bench-ocr renders
// one and compares with the tesseract program on it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "backend/platform/ocr.hpp"

namespace {

void BM_RecognizeScreenshot(benchmark::State& state) {
    const char* path = std::getenv("QUILLMERE_OCR_BENCH_IMAGE");
    if (!path) {
        state.SkipWithError("QUILLMERE_OCR_BENCH_IMAGE names no image");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::size_t lines = 0;
    for (auto _ : state) {
        auto result = orvane_lib::platform::ocr::recognize_image_text(bytes);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        lines = result->lines.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_RecognizeScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
