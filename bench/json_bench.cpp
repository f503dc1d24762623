// Reading and writing a 2,000-file manifest with the record forms, against nlohmann::json parsing
// and dumping the same text in the same run.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "backend/records/skill_folder.hpp"

namespace {

using orvane_lib::records::ManifestFile;
using orvane_lib::records::SkillManifest;
namespace json = orvane_lib::records::json;

// One manifest and its JSON text are built on first use and shared by two pairs of benchmarks:
// writing against dumping, and reading against parsing. The text comes from the project's own
// writer, so both readers see exactly the same input. All four report throughput against the size
// of that text, which makes their bytes per second comparable.
const SkillManifest& sample_manifest() {
    static const SkillManifest manifest = [] {
        SkillManifest m;
        m.root_path = "/home/user/.agents/skills/demo-skill";
        m.content_hash = std::string(64, 'a');
        for (int i = 0; i < 2000; ++i) {
            ManifestFile f;
            // The quotes in the name force the writers to escape and the readers to unescape in
            // every path. Ten files share a section: i = 25 gives `references/section-0002/notes
            // "25".md`.
            f.path = fmt::format("references/section-{:04}/notes \"{}\".md", i / 10, i);
            // Padding to 64 hex digits gives the length of a SHA-256, and the multiplier makes
            // each value different.
            f.blob_hash = fmt::format("{:064x}", static_cast<unsigned long long>(i) * 2654435761ull);
            f.size = 1000 + static_cast<std::uint64_t>(i) * 37;
            // Every third file has no type, so both the set and the unset form of the optional
            // field are exercised.
            if (i % 3 != 0) f.mime = "text/markdown";
            f.executable = i % 17 == 0;
            m.total_size += f.size;
            m.files.push_back(std::move(f));
        }
        return m;
    }();
    return manifest;
}

const std::string& sample_text() {
    static const std::string text = json::to_json(sample_manifest());
    return text;
}

void BM_ManifestWrite(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(json::to_json(sample_manifest()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample_text().size()));
}

void BM_ManifestRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(json::from_json_text<SkillManifest>(sample_text()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample_text().size()));
}

void BM_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(sample_text()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample_text().size()));
}

void BM_NlohmannDump(benchmark::State& state) {
    // The ordered variant keeps the keys in the order of the text, where the plain one would sort
    // them. It is parsed once, ahead of the loop, so only the dump is timed.
    auto doc = nlohmann::ordered_json::parse(sample_text());
    for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample_text().size()));
}

}  // namespace

BENCHMARK(BM_ManifestWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManifestRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMicrosecond);
