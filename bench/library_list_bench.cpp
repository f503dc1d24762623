// Listing 10,000 library skills with their tags through the shared select list: the two
// statements and the in-memory join that the library page waits for on every refresh.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "backend/db/connection.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/migrations/migrations.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/skill_tags.hpp"
#include "desktop/logging.hpp"

namespace {

using namespace orvane_lib;

// Fills a temporary database with generated skills and times how long it takes to read them all
// back as records. The fixture is a function-local static: its first use migrates the file and
// inserts the rows, and its destructor removes the folder at exit. Titles, paths, icons, names and
// tags vary by the row number's remainders, so the rows mix set and unset fields in fixed
// proportions.
constexpr int kSkills = 10'000;

// A migrated database file with kSkills rows, built once for the whole run.
struct LibraryFixture {
    std::filesystem::path dir;
    std::optional<db::Connection> connection;

    LibraryFixture() {
        desktop::log::init({.directory = {}, .console = false});
        dir = std::filesystem::temp_directory_path() / ("quillmere-list-bench-" + platform::new_uuid_text());
        std::filesystem::create_directories(dir);
        auto opened = db::Connection::open(dir / "orvane.db");
        if (!opened) throw std::runtime_error(opened.error().to_string());
        connection.emplace(std::move(*opened));
        auto& c = *connection;
        check(c.execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"));
        check(db::migrations::run_migrations(c));

        // All the inserts share one transaction; committed one by one, 10,000 rows would make the
        // set-up far slower.
        auto transaction = db::Transaction::begin(c);
        if (!transaction) throw std::runtime_error(transaction.error().to_string());
        for (int i = 0; i < kSkills; ++i) {
            records::LibrarySkillRecord r;
            r.id = platform::new_uuid_text();
            r.slug = fmt::format("skill-{:05}", i);
            // A quarter of the skills live in one of seven workspace folders: i = 8 gives
            // `.spaces/ws-1/skill-00008`, while i = 9 is just `skill-00009`.
            r.rel_path = i % 4 == 0 ? fmt::format(".spaces/ws-{}/{}", i % 7, r.slug) : r.slug;
            r.title = fmt::format("Skill number {}", i);
            r.description = "Turns documents into summaries with citations and a table of contents.";
            r.version = "1.2.3";
            if (i % 3 == 0) {
                r.icon = "blob:" + std::string(64, 'b');
                r.icon_source = records::IconSource::Custom;
            }
            if (i % 5 == 0) r.display_name = fmt::format("Edited name {}", i);
            r.content_hash = fmt::format("{:064x}", static_cast<unsigned long long>(i) * 2654435761ull);
            // Doubled braces are fmt's escape for literal ones. The same hash, argument 1, fills
            // all three places, and the total of 5120 is the sum of the two file sizes, 4096 and
            // 1024.
            r.manifest_json = fmt::format(
                R"({{"rootPath":"/home/user/.agents/skills/{0}","contentHash":"{1}","totalSize":5120,"files":[)"
                R"({{"path":"SKILL.md","blobHash":"{1}","size":4096,"mime":"text/markdown","executable":false}},)"
                R"({{"path":"scripts/run.sh","blobHash":"{1}","size":1024,"mime":null,"executable":true}}]}})",
                r.slug, r.content_hash);
            // Days stay within 1 to 28, so every date is valid. For i = 3661 the result is
            // `2025-01-22 13:01:01`.
            r.created_at = {fmt::format("2025-01-{:02} {:02}:{:02}:{:02}", 1 + i % 28, i % 24, i % 60, (i / 60) % 60)};
            r.updated_at = r.created_at;
            // A category with up to three of its own secondary tags, as the tag rules allow.
            const std::size_t category = static_cast<std::size_t>(i % 12) * 9;
            r.tags = {std::string(records::SKILL_TAGS[category].slug)};
            const auto secondary = static_cast<std::size_t>(i % 4);
            // The entries right after the category are its secondary tags. For i = 15 the category
            // index is 27 and the tags are entries 27 to 30; for i = 16 there is the category
            // alone. Over all rows that makes 25,000 tags.
            for (std::size_t t = 1; t <= secondary; ++t) r.tags.emplace_back(records::SKILL_TAGS[category + t].slug);
            check(db::insert_library_skill(c, r));
        }
        check(transaction->commit());
    }

    ~LibraryFixture() {
        // The database is closed before its folder is deleted. The error_code overload keeps a
        // failed deletion from throwing out of the destructor.
        connection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    template <class T>
    static void check(const db::DbResult<T>& r) {
        if (!r) throw std::runtime_error(r.error().to_string());
    }
};

LibraryFixture& fixture() {
    static LibraryFixture f;
    return f;
}

void BM_ListLibrarySkillRecords(benchmark::State& state) {
    auto& c = *fixture().connection;
    std::size_t tags = 0;
    for (auto _ : state) {
        auto list = db::list_library_skill_records(c);
        // A short list counts as a failure too, as it would otherwise show up as a faster time.
        if (!list || list->size() != kSkills) {
            state.SkipWithError("listing failed");
            return;
        }
        // Reset on each pass, so the counter reports the tags of one listing and not a sum over
        // the iterations.
        tags = 0;
        for (const auto& r : *list) tags += r.tags.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["skills"] = kSkills;
    state.counters["tags"] = static_cast<double>(tags);
}
BENCHMARK(BM_ListLibrarySkillRecords)->Unit(benchmark::kMillisecond);

}  // namespace
