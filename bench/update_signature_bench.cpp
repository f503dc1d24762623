// Verifying an update package's prehashed minisign signature, as the download and install do:
// the package is read from disk and hashed with BLAKE2b-512, then the two Ed25519 signatures are
// checked. The package, key and signature come from scripts/bench-update
// (QUILLMERE_BENCH_UPDATE_DIR); without it the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/app_services/update/minisign.hpp"
#include "backend/platform/environment.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane_lib;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void BM_VerifyPrehashedPackage(benchmark::State& state) {
    auto dir = platform::environment_value("QUILLMERE_BENCH_UPDATE_DIR");
    if (!dir) {
        state.SkipWithError("QUILLMERE_BENCH_UPDATE_DIR is not set (scripts/bench-update sets it)");
        return;
    }
    const fs::path base(*dir);
    auto key = app_services::parse_minisign_public_key(slurp(base / "pubkey.txt"));
    auto signature = app_services::parse_minisign_signature(slurp(base / "signature.txt"));
    if (!key || !signature) {
        state.SkipWithError("the key or signature does not read");
        return;
    }
    for (auto _ : state) {
        auto verified = app_services::verify_minisign_file(*key, *signature, base / "package.bin");
        if (!verified) {
            state.SkipWithError(verified.error().c_str());
            return;
        }
    }
}
BENCHMARK(BM_VerifyPrehashedPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
