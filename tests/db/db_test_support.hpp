// Helpers of the database tests: a temporary folder, captured log lines, and databases stopped
// after a given migration.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "backend/db/connection.hpp"
#include "backend/db/migrations/migrations.hpp"
#include "desktop/logging.hpp"
#include "tests/support/temp_home.hpp"

namespace dbtest {

namespace fs = std::filesystem;
using orvane_lib::db::Connection;
using orvane_lib::db::DbResult;
namespace migrations = orvane_lib::db::migrations;

struct LogLine {
    std::string target;
    spdlog::level::level_enum level;
    std::string message;
};

// Collects what the database loggers write while it lives.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) {
        for (auto name : kTargets) desktop::log::target(name)->sinks().push_back(sink_);
    }
    ~LogCapture() {
        for (auto name : kTargets) {
            auto& sinks = desktop::log::target(name)->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return sink_->lines; }
    std::vector<std::string> messages_starting_with(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& line : sink_->lines)
            if (line.message.starts_with(prefix)) out.push_back(line.message);
        return out;
    }

private:
    static constexpr std::string_view kTargets[] = {"orvane_lib::db", "orvane_lib::db::migrations"};
    struct Sink final : spdlog::sinks::base_sink<std::mutex> {
        std::vector<LogLine> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            lines.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                             std::string(msg.payload.begin(), msg.payload.end())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

template <class T>
T expect_ok(DbResult<T> result, const char* what) {
    if (!result) ADD_FAILURE() << what << ": " << result.error().to_string();
    if constexpr (!std::is_void_v<T>) return result ? std::move(*result) : T{};
}

inline void exec(Connection& c, std::string_view sql) {
    auto r = c.execute_batch(sql);
    ASSERT_TRUE(r) << r.error().to_string() << "\nin: " << sql;
}

inline std::string text(Connection& c, std::string_view sql) {
    auto r = c.query_value<std::string>(sql);
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string()) << "\nin: " << sql;
    return r ? *r : std::string("<error>");
}

inline std::int64_t integer(Connection& c, std::string_view sql) {
    auto r = c.query_value<std::int64_t>(sql);
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string()) << "\nin: " << sql;
    return r ? *r : -1;
}

// Every row of a query, each row's columns joined by '|' (NULL written as "NULL").
inline std::vector<std::string> rows(Connection& c, std::string_view sql) {
    std::vector<std::string> out;
    auto stmt = c.prepare(sql);
    EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().to_string()) << "\nin: " << sql;
    if (!stmt) return out;
    for (;;) {
        auto more = stmt->step();
        EXPECT_TRUE(more) << (more ? "" : more.error().to_string());
        if (!more || !*more) break;
        std::string row;
        for (int i = 0; i < stmt->column_count(); ++i) {
            if (i) row += '|';
            auto* value = sqlite3_column_text(stmt->raw(), i);
            row += value ? reinterpret_cast<const char*>(value) : "NULL";
        }
        out.push_back(std::move(row));
    }
    return out;
}

// A new empty folder under `root` (the test's temporary folder), for tests that need several
// databases side by side.
inline fs::path fresh_folder(const fs::path& root) {
    static int counter = 0;
    fs::path folder = root / ("case-" + std::to_string(++counter));
    fs::create_directories(folder);
    return folder;
}

inline std::size_t migration_index(std::string_view name) {
    auto list = migrations::migration_list();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.name == name; });
    EXPECT_NE(it, list.end()) << "no migration " << name;
    return static_cast<std::size_t>(it - list.begin());
}

// Applies the migrations of the list up to and including `last`, as a build that ended there did.
inline void migrate_through(Connection& c, std::string_view last) {
    exec(c, migrations::kCreateMigrationsTable);
    auto list = migrations::migration_list();
    const std::size_t end = migration_index(last) + 1;
    for (std::size_t i = 0; i < end && i < list.size(); ++i) {
        auto r = migrations::apply_migration(c, list[i].name, list[i].sql);
        ASSERT_TRUE(r) << list[i].name << ": " << r.error().to_string();
    }
}

// A plain connection, as before the application's settings are applied. Commits skip the disk
// sync: the tests check what is written, not that it survives a power cut.
inline Connection open_file(const fs::path& path) {
    auto c = Connection::open(path);
    if (!c) {
        ADD_FAILURE() << c.error().to_string();
        return std::move(*Connection::open_in_memory());
    }
    (void)c->execute_batch("PRAGMA synchronous=OFF;");
    return std::move(*c);
}

// Console logging off for the whole suite: the 45 "Applied migration" lines of every fresh
// database would bury the test output. Captured lines are unaffected.
class QuietLogs : public ::testing::Environment {
public:
    void SetUp() override { desktop::log::init({.directory = {}, .console = false}); }
};

}  // namespace dbtest
