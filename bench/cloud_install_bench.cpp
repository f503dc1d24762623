// The cloud install with downloads held in memory: the engine alone on 2,000 files of 100 MB (the
// script times `cp -r` and `sha256sum` of the same tree as its reference), and the whole command
// through the dispatcher on 1,000 files of 50 MB sent as JSON byte arrays, against a plain JSON
// parse of the same argument text followed by the engine on the same files, and that argument text
// alone read by the general and the direct body readers.
//
// QUILLMERE_CLOUD_BENCH_DIR names the work folder; the 2,000-file tree is written to its `tree`
// subfolder for the reference. Without it a temporary folder is used.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backend/db/connection.hpp"
#include "backend/db/migrations/migrations.hpp"
#include "backend/lib/builder.hpp"
#include "backend/library/spaces/cloud_install.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/sync/manifest_hash.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"

namespace {

using namespace orvane_lib;
namespace stdfs = std::filesystem;

// Synthetic skills are generated in memory and kept as function-local statics: a 2,000-file one
// for the engine run and a 1,000-file one, with its JSON argument text, for the other four.
// EngineLibrary opens a new migrated database and calls the install function directly, while the
// dispatch run starts a headless host under its own HOME and sends the text as a request. Both
// number the workspace, so no two iterations of a run install into the same one, and both delete
// the `.spaces` folder with the timer paused. The two body-reader runs only turn the text into
// arguments and install nothing.
constexpr std::size_t kFileSize = 52'428;  // 2,000 of them stay within the 104,857,600-byte limit

struct Download {
    records::SkillManifest manifest;
    std::vector<records::DownloadedSkillFile> files;
};

// The generator starts from a fixed seed, so the same count gives the same bytes and hashes in
// every run. Its state carries on from file to file, so the files differ from each other. For
// 2,000 files the manifest's total is 2,000 × 52,428 = 104,856,000 bytes.
Download make_download(std::size_t count) {
    Download d;
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < count; ++i) {
        records::DownloadedSkillFile file;
        // The first file is the skill's own SKILL.md and the rest spread over 40 folders: i = 41
        // gives `refs/01/part-0041.md`.
        file.path = i == 0 ? "SKILL.md" : fmt::format("refs/{:02}/part-{:04}.md", i % 40, i);
        file.content.resize(kFileSize);
        for (auto& b : file.content) {
            // One xorshift step per byte, of which the lowest eight bits are kept. The state must
            // never start at zero, since it would then stay zero and fill every file with zeros.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<std::uint8_t>(x);
        }
        // The front matter overwrites the first 20 random bytes instead of being inserted, so the
        // file keeps its size. It has to be in place before the hash below is taken, or the
        // manifest would not match the content.
        if (i == 0) {
            const std::string head = "---\nname: Bench\n---\n";
            std::copy(head.begin(), head.end(), file.content.begin());
        }
        records::ManifestFile entry;
        entry.path = file.path;
        entry.blob_hash = platform::sha256_hex(
            std::string_view(reinterpret_cast<const char*>(file.content.data()), file.content.size()));
        entry.size = file.content.size();
        // The total is added up before the entry is moved into the manifest, and the entry was
        // filled from the file before the file itself is moved away.
        d.manifest.total_size += entry.size;
        d.manifest.files.push_back(std::move(entry));
        d.files.push_back(std::move(file));
    }
    // This hash covers the whole entry list, so it comes after the last file has been added.
    d.manifest.content_hash = sync::compute_manifest_content_hash(d.manifest.files);
    return d;
}

stdfs::path work_dir() {
    // The folder is chosen once, on the first call. Without the environment variable its name
    // holds a new UUID, so choosing again would give each caller a different folder.
    static const stdfs::path dir = [] {
        stdfs::path d;
        if (const char* given = std::getenv("QUILLMERE_CLOUD_BENCH_DIR")) d = given;
        else d = stdfs::temp_directory_path() / ("quillmere-cloud-bench-" + platform::new_uuid_text());
        stdfs::create_directories(d);
        return d;
    }();
    return dir;
}

// A library with its own migrated database for the engine measures.
struct EngineLibrary {
    stdfs::path root;
    std::optional<db::Connection> connection;
    // hardware_concurrency() may return 0 when the count is unknown, so at least one thread is
    // asked for.
    desktop::ThreadPool pool{"bench-compute", std::max(1u, std::thread::hardware_concurrency())};

    // Anything a former run left under this name is deleted first, so the migrations start from an
    // empty database file. Each failure is thrown, because an install measured on a half-prepared
    // library would mean nothing.
    explicit EngineLibrary(const std::string& name) {
        desktop::log::init({.directory = {}, .console = false});
        const auto dir = work_dir() / name;
        stdfs::remove_all(dir);
        root = dir / "home/.agents/skills";
        stdfs::create_directories(root);
        auto opened = db::Connection::open(dir / "orvane.db");
        if (!opened) throw std::runtime_error(opened.error().to_string());
        connection.emplace(std::move(*opened));
        // SQLite applies foreign_keys per connection and ignores it inside a transaction, so it is
        // set here, right after opening.
        if (!connection->execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"))
            throw std::runtime_error("pragma");
        if (!db::migrations::run_migrations(*connection)) throw std::runtime_error("migrations");
    }

    // Expects the timer to be running and leaves it running. Building the request copies every
    // file's content, about 100 MB for 2,000 files, and the install consumes that copy, so it is
    // made anew with the timer paused on each call.
    void install(const Download& d, int n, benchmark::State& state) {
        state.PauseTiming();
        library::CloudInstallRequest r;
        r.owner_user_id = "u1";
        r.directory_name = "bench";
        r.manifest = d.manifest;
        r.files = d.files;
        // The database is kept between iterations, so `n` makes the skill and workspace ids new
        // each time: n = 2 gives `cs-2` and `ws-2`.
        r.cloud_skill_id = fmt::format("cs-{}", n);
        r.cloud_version_id = "v1";
        r.workspace_id = fmt::format("ws-{}", n);
        r.workspace_type = records::CloudWorkspaceType::Personal;
        state.ResumeTiming();
        auto done = library::install_cloud_skill(
            *connection, root, std::move(r), {},
            [](db::Connection&, const stdfs::path&, const library::InstallDeployment&,
               const std::vector<records::AgentInstance>&) {
                // A value-initialised std::expected holds its value, here an empty list, so the
                // callback reports success with no targets and does no deployment work of its own.
                return std::expected<std::vector<records::DeploymentTargetResult>, std::string>{};
            },
            pool);
        if (!done) state.SkipWithError(done.error().c_str());
        state.PauseTiming();
        // Clears the installed files so that the disk does not fill up and the next install finds
        // no earlier tree.
        stdfs::remove_all(root / ".spaces");
        state.ResumeTiming();
    }
};

void write_tree(const Download& d, const stdfs::path& tree) {
    // SKILL.md is the first file written and stands for the whole tree. After a change to
    // make_download or to the file count, delete the `tree` folder, or the old one will be kept as
    // the reference.
    if (stdfs::exists(tree / "SKILL.md")) return;
    for (const auto& f : d.files) {
        stdfs::create_directories((tree / f.path).parent_path());
        std::ofstream(tree / f.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.content.data()), static_cast<std::streamsize>(f.content.size()));
    }
}

void BM_CloudInstallEngine(benchmark::State& state) {
    static const Download download = make_download(2000);
    write_tree(download, work_dir() / "tree");
    EngineLibrary library("engine");
    int n = 0;
    for (auto _ : state) library.install(download, ++n, state);
}

// The install command's argument text for `d`, its workspace id a fixed-width run of digits that
// each call replaces, so every call is a new install.
std::string install_argument_text(const Download& d) {
    nlohmann::json files = nlohmann::json::array();
    // The content becomes an array of decimal numbers, so each byte takes one to three digits and
    // a comma. With random bytes that is about 3.6 characters per byte, or some 187 MB of text for
    // 50 MB of files.
    for (const auto& f : d.files) files.push_back({{"path", f.path}, {"content", f.content}});
    nlohmann::json args = {{"ownerUserId", "u1"},
                           {"directoryName", "bench"},
                           {"manifest", nlohmann::json::parse(records::json::to_json(d.manifest))},
                           {"files", std::move(files)},
                           {"cloudSkillId", "cs"},
                           {"cloudVersionId", "v1"},
                           {"workspaceId", "ws-00000000"},
                           {"workspaceType", "personal"},
                           {"targetInstanceIds", nlohmann::json::array()},
                           {"targetProjectRoots", nlohmann::json::array()},
                           {"confirmOverwrite", false},
                           {"listing", nullptr}};
    return args.dump();
}

const Download& dispatch_download() {
    static const Download download = make_download(1000);
    return download;
}
const std::string& dispatch_text() {
    static const std::string text = install_argument_text(dispatch_download());
    return text;
}

void next_workspace(std::string& text, int n) {
    // The first `ws-` in the text is the workspace id, as the paths, hashes and numbers before it
    // cannot contain those characters. Eight digits replace eight, so n = 7 turns `ws-00000000`
    // into `ws-00000007` without moving the rest. Beyond 99,999,999 the number would grow to nine
    // digits and overwrite the closing quote.
    const auto at = text.find("ws-") + 3;
    const auto digits = fmt::format("{:08}", n);
    text.replace(at, digits.size(), digits);
}

void BM_CloudInstallDispatch(benchmark::State& state) {
    const auto home = work_dir() / "dispatch";
    stdfs::remove_all(home);
    stdfs::create_directories(home);
    // The XDG variables are cleared along with HOME, so that none of them still points at the
    // user's own folders when the host starts. This has to happen before the host is created.
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        ::unsetenv(var);
    ::setenv("HOME", home.c_str(), 1);
    desktop::log::init({.directory = {}, .console = false});
    desktop::HeadlessHost host;
    if (!host.start(lib::make_builder())) {
        state.SkipWithError("host did not start");
        return;
    }
    // A private copy, because next_workspace edits it in place while the shared text also serves
    // the other benchmarks.
    std::string text = dispatch_text();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        next_workspace(text, ++n);
        state.ResumeTiming();
        auto reply = host.request("/install_cloud_skill_to_library", "application/json", text);
        // Two failures are told apart: no reply came back at all, or the command answered with an
        // error of its own.
        if (!reply || !reply->ok) state.SkipWithError(reply ? reply->error_text().c_str() : "no answer");
        state.PauseTiming();
        stdfs::remove_all(home / ".agents/skills/.spaces");
        state.ResumeTiming();
    }
}

void BM_CloudInstallParseThenEngine(benchmark::State& state) {
    const auto& download = dispatch_download();
    const auto& text = dispatch_text();
    EngineLibrary library("parse");
    int n = 0;
    for (auto _ : state) {
        // The parsed document is not used for the install, which takes the records already in
        // memory. The time is therefore parsing plus engine, without any conversion from JSON
        // values to records.
        auto parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
        library.install(download, ++n, state);
    }
}

// The argument text alone, read into arguments by the general body reader and by the direct one.
void BM_CloudInstallBodyGeneral(benchmark::State& state) {
    const auto& text = dispatch_text();
    for (auto _ : state) benchmark::DoNotOptimize(desktop::payload_from_source(desktop::text_source(text), true));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_CloudInstallBodyDirect(benchmark::State& state) {
    const auto& text = dispatch_text();
    // The reader takes a list of text pieces; the whole text is handed over as a single one,
    // without copying.
    const std::span<const char> piece(text.data(), text.size());
    for (auto _ : state) benchmark::DoNotOptimize(desktop::read_json_pieces(std::span(&piece, 1)));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

// Wall-clock time is reported because CPU time would count only the calling thread and miss the
// work done on the pool. The iteration count is fixed at three since each one handles tens of
// megabytes.
BENCHMARK(BM_CloudInstallEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CloudInstallDispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CloudInstallParseThenEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CloudInstallBodyGeneral)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CloudInstallBodyDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
