// The refreshing library listing over 1,000 skills with 5,000 deployments (4,000 links into the
// library, 1,000 copies), manifest cache warm, and, apart, the 5,000 health row writes alone, so
// their share of the listing can be told. The tree and database are generated into
// QUILLMERE_LIBRARY_BENCH_DIR (kept there for the reference walk), else into a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "backend/db/connection.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/open_database.hpp"
#include "backend/db/row_write_batch.hpp"
#include "backend/library/core/library_listing.hpp"
#include "backend/library/core/retire_entities.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"
#include "desktop/task_runtime.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane_lib;

// Generates skill folders, their deployments and the matching rows, then times the refreshing
// listing and the bare health updates. Both benchmarks share one static fixture: it opens the
// database, generates the data if the file was not there yet, and runs the listing once untimed.
// With a folder given by the environment variable, later runs reuse the tree and rows, so a change
// to these constants or to generate() needs that folder emptied first.
constexpr int kSkills = 1'000;
constexpr int kLinkAgents = 4;  // each links every skill: 4,000 links
constexpr int kCopyAgent = 1;   // one agent holds a copy of every skill: 1,000 copies

desktop::ThreadPool& pool() {
    // hardware_concurrency() may return 0, so at least two threads are requested.
    static desktop::ThreadPool p("bench-compute", std::max(2u, std::thread::hardware_concurrency()));
    return p;
}

void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Hands the result back so that callers can unwrap it in the same expression, as in `*check(...)`.
// It needs an error type with to_string(), so results whose error is a plain std::string are
// tested by hand where they occur.
template <class T>
T check(T result) {
    if (!result) throw std::runtime_error(result.error().to_string());
    return result;
}

struct RefreshFixture {
    fs::path dir;
    // True only for the temporary folder made here; the destructor leaves a folder named by the
    // environment variable in place.
    bool owned = false;
    std::optional<db::Connection> connection;
    fs::path root;

    RefreshFixture() {
        desktop::log::init({.directory = {}, .console = false});
        if (const char* given = std::getenv("QUILLMERE_LIBRARY_BENCH_DIR")) dir = given;
        else {
            dir = fs::temp_directory_path() / ("quillmere-refresh-bench-" + platform::new_uuid_text());
            owned = true;
        }
        root = dir / "home/.agents/skills";
        // This must be read before open_database below, which creates the file and would make
        // every folder look already generated.
        const bool fresh = !fs::exists(dir / "orvane.db");
        if (fresh) {
            // Only what a generation that stopped half-way could have left.
            fs::remove_all(dir / "home");
            fs::remove_all(dir / "agents");
        }
        fs::create_directories(dir);
        connection.emplace(std::move(*check(db::open_database(dir / "orvane.db"))));
        if (fresh) generate();
        // Warm the manifest cache and settle every row once.
        auto warm = run();
        if (!warm) throw std::runtime_error(warm.error());
    }
    ~RefreshFixture() {
        // Closes the database before its files may be deleted.
        connection.reset();
        if (owned) fs::remove_all(dir);
    }

    void generate() {
        auto& c = *connection;
        // One transaction covers all 1,000 skill rows and 5,000 deployment rows, which spares a
        // commit for each insert.
        auto transaction = check(db::Transaction::begin(c));
        for (int i = 0; i < kSkills; ++i) {
            const std::string slug = fmt::format("skill-{:04}", i);
            const fs::path folder = root / slug;
            // Sizes vary with the number so that the files are not all alike: the body has 400
            // characters for i = 0, 1,099 for i = 699, and 400 again for i = 700.
            write_text(folder / "SKILL.md", fmt::format("---\nname: Skill {}\ndescription: d\n---\n{}\n", i,
                                                        std::string(static_cast<std::size_t>(400 + i % 700), 'x')));
            write_text(folder / "scripts/run.py", fmt::format("print({})\n", i));
            write_text(folder / "references/notes.md", std::string(static_cast<std::size_t>(2000 + i), 'n'));
            // The manifest is built once all three files are written. Its hash goes into the skill
            // row and into each deployment row, so links and copies alike are recorded as matching
            // the library.
            auto manifest = sync::build_skill_manifest(folder, pool());
            if (!manifest) throw std::runtime_error(manifest.error());

            records::LibrarySkillRecord r;
            r.id = platform::new_uuid_text();
            r.slug = slug;
            r.rel_path = slug;
            r.title = slug;
            r.content_hash = manifest->content_hash;
            r.manifest_json = records::json::to_json(*manifest);
            r.icon_tone = 1;
            // Minutes and seconds come from the number: i = 61 gives `00:01:01`, and the last
            // skill, i = 999, gives `00:16:39`.
            r.created_at = {fmt::format("2026-01-01T00:{:02}:{:02}+00:00", i / 60 % 60, i % 60)};
            r.updated_at = r.created_at;
            check(db::insert_library_skill(c, r));

            auto add = [&](const std::string& agent, records::DeploymentMode mode) {
                const fs::path target = dir / "agents" / agent / "skills" / slug;
                // Only the parent is created. The target itself must not exist yet, or making the
                // link would fail.
                fs::create_directories(target.parent_path());
                // The link points at the library folder itself. A copy needs the recursive option,
                // because without it the `scripts` and `references` subfolders would be left out.
                if (mode == records::DeploymentMode::Symlink) fs::create_directory_symlink(folder, target);
                else fs::copy(folder, target, fs::copy_options::recursive);
                records::SkillDeploymentRecord d;
                d.id = platform::new_uuid_text();
                d.library_skill_id = r.id;
                d.target_path = target.string();
                d.scope = records::DeploymentScope::AgentGlobal;
                // The agent's name serves both as its instance id and as its folder, so skill 7
                // for the first link agent lies at `agents/link-agent-0/skills/skill-0007`.
                d.agent_instance_id = agent;
                d.tool_type = "codex";
                d.mode = mode;
                d.deployed_hash = manifest->content_hash;
                d.health_status = records::DeploymentHealth::Ok;
                d.last_checked_at = d.created_at = d.updated_at = r.created_at.stored;
                check(db::insert_skill_deployment(c, d));
            };
            for (int a = 0; a < kLinkAgents; ++a)
                add(fmt::format("link-agent-{}", a), records::DeploymentMode::Symlink);
            for (int a = 0; a < kCopyAgent; ++a) add(fmt::format("copy-agent-{}", a), records::DeploymentMode::Copy);
        }
        check(transaction->commit());
    }

    // One full refresh: entities that are no longer available are retired first, then the rest are
    // listed. An error from either step ends the call and is returned. The count lets the
    // benchmark notice skills that went missing.
    std::expected<std::size_t, std::string> run() {
        auto& c = *connection;
        TRY(library::retire_unavailable_library_entities(c, root));
        TRY_ASSIGN(items, library::list_library_skills_with_refresh(c, root, std::nullopt, std::nullopt, true, pool()));
        return items.size();
    }
};

RefreshFixture& fixture() {
    static RefreshFixture f;
    return f;
}

void BM_LibraryRefreshListing(benchmark::State& state) {
    // The first call generates and warms everything, so it is made before the loop starts the
    // timer.
    auto& f = fixture();
    for (auto _ : state) {
        auto listed = f.run();
        if (!listed || *listed != kSkills) state.SkipWithError("listing failed");
    }
}
BENCHMARK(BM_LibraryRefreshListing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pass's writes alone: one per deployment, in one batch.
void BM_LibraryHealthRowWrites(benchmark::State& state) {
    auto& f = fixture();
    auto& c = *f.connection;
    std::vector<std::string> ids;
    {
        // The ids are read up front, in a block of their own, so that the select statement is
        // finished and destroyed before the updates begin. The fixture writes 1,000 × (4 + 1) =
        // 5,000 of them.
        auto stmt = std::move(*check(c.prepare("SELECT id FROM skill_deployments")));
        while (*check(stmt.step())) ids.push_back(*check(stmt.get<std::string>(0)));
    }
    for (auto _ : state) {
        // Each iteration opens and commits its own batch, so the commit is part of the measured
        // time. The same health value is written every time, which keeps the iterations alike.
        db::RowWriteBatch batch(c);
        for (const auto& id : ids)
            (void)batch.write([&] {
                return db::update_deployment_health(c, id, records::DeploymentHealth::Ok, std::nullopt, std::nullopt);
            });
        if (!batch.commit()) state.SkipWithError("commit failed");
    }
}
// Wall-clock time also counts waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_LibraryHealthRowWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
