// Unpacking a downloaded skill package: a deflated archive of about 50 MB holding 2,000 files,
// unpacked into a fresh folder, against `unzip -q` of the same file in the same run. The target is
// within 1.3 times unzip's time.
#include <benchmark/benchmark.h>

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/platform/uuid.hpp"
#include "backend/skill_import/unpack.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane_lib;

// Compares the project's own unpacker with the `unzip` program on one generated zip file. The
// fixture is built on first use: it fills the contents from a fixed seed, writes the archive with
// libzip and reads it back into memory. The unpacker works from those bytes, while `unzip` reads
// the file from disk. Each iteration deletes its output with the timer paused, so the next one
// unpacks into a folder that does not exist.
constexpr std::size_t kFiles = 2000;
constexpr std::size_t kFileBytes = 25'000;  // incompressible: the archive is about 50 MB

struct Fixture {
    fs::path base;
    fs::path archive;
    std::string bytes;
};

const Fixture& fixture() {
    static const Fixture made = [] {
        Fixture f;
        f.base = fs::temp_directory_path() / ("quillmere-unpack-bench-" + platform::new_uuid_text());
        fs::create_directories(f.base);
        f.archive = f.base / "package.zip";
        std::vector<std::string> contents(kFiles);
        std::uint64_t x = 0x9E3779B97F4A7C15ULL;
        for (auto& content : contents) {
            content.resize(kFileBytes);
            for (char& c : content) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                c = static_cast<char>(x);
            }
        }
        int error = 0;
        zip_t* z = zip_open(f.archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!z) throw std::runtime_error("cannot create the package (libzip error " + std::to_string(error) + ")");
        for (std::size_t i = 0; i < kFiles; ++i) {
            // The files spread over 40 folders with 50 in each: i = 41 becomes
            // `repo-main/skills/s1/file41.md`.
            const std::string name = "repo-main/skills/s" + std::to_string(i % 40) + "/file" + std::to_string(i) +
                                     ".md";
            // The final 0 tells libzip not to take ownership of the buffer. It keeps only the
            // pointer and reads the data in zip_close, so `contents` must stay alive and unchanged
            // until then.
            zip_source_t* source = zip_source_buffer(z, contents[i].data(), contents[i].size(), 0);
            const zip_int64_t index = zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) throw std::runtime_error("cannot add " + name + " to the package");
            zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        }
        // The compressing and writing happen here. When it fails the handle stays open, so the
        // message is copied out before zip_discard frees the handle it belongs to.
        if (zip_close(z) != 0) {
            const std::string why = zip_strerror(z);
            zip_discard(z);
            throw std::runtime_error("cannot write the package: " + why);
        }
        std::ifstream in(f.archive, std::ios::binary);
        f.bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::atexit([] { fs::remove_all(fixture().base); });
        return f;
    }();
    return made;
}

void BM_UnpackSkillPackage(benchmark::State& state) {
    const auto& f = fixture();
    // A view of the fixture's bytes as unsigned values, without a copy.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(f.bytes.data()), f.bytes.size());
    for (auto _ : state) {
        const fs::path out = f.base / "unpacked";
        auto root = skill_import::unpack_skill_package(bytes, out);
        if (!root) state.SkipWithError(root.error().c_str());
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.counters["archive_mb"] = static_cast<double>(f.bytes.size()) / 1e6;
}
BENCHMARK(BM_UnpackSkillPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipReference(benchmark::State& state) {
    const auto& f = fixture();
    const std::string command = "unzip -q '" + f.archive.string() + "' -d '" + (f.base / "unzipped").string() + "'";
    for (auto _ : state) {
        // The measured time includes starting the shell and the `unzip` process.
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
        state.PauseTiming();
        fs::remove_all(f.base / "unzipped");
        state.ResumeTiming();
    }
}
// Wall-clock time is essential here, since the child process's work does not appear in this
// process's CPU time.
BENCHMARK(BM_UnzipReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
