// A fresh, fully migrated database file in a temporary folder per test, with small helpers for
// writing rows directly and reading single values back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/db/migrations/migrations.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/library.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::db::testing {

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test migrates a new file; 45 "Applied migration" lines each would bury the results.
        desktop::log::init({.directory = {}, .console = false});
        dir_ = std::filesystem::temp_directory_path() / ("quillmere-db-repos-" + platform::new_uuid_text());
        std::filesystem::create_directories(dir_);
        auto opened = Connection::open(dir_ / "orvane.db");
        ASSERT_TRUE(opened) << opened.error().to_string();
        connection_.emplace(std::move(*opened));
        ASSERT_TRUE(db().execute_batch("PRAGMA foreign_keys=ON;"));
        auto migrated = migrations::run_migrations(db());
        ASSERT_TRUE(migrated) << migrated.error().to_string();
    }

    void TearDown() override {
        connection_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    Connection& db() { return *connection_; }
    const std::filesystem::path& dir() const { return dir_; }

    void exec(std::string_view sql) {
        auto done = db().execute_batch(sql);
        ASSERT_TRUE(done) << done.error().to_string() << "\n" << sql;
    }

    // Lets a test store words that the table's CHECK constraints would refuse, as an older or
    // damaged database could hold them.
    void write_unchecked(std::string_view sql) {
        exec("PRAGMA ignore_check_constraints = ON;");
        exec(sql);
        exec("PRAGMA ignore_check_constraints = OFF;");
    }

    std::optional<std::string> text(std::string_view sql) {
        auto value = db().query_value<std::optional<std::string>>(sql);
        EXPECT_TRUE(value) << value.error().to_string() << "\n" << sql;
        return value ? *value : std::nullopt;
    }

    std::int64_t count(std::string_view sql) {
        auto value = db().query_value<std::int64_t>(sql);
        EXPECT_TRUE(value) << value.error().to_string() << "\n" << sql;
        return value ? *value : -1;
    }

    static records::LibrarySkillRecord skill(std::string id, std::string slug, std::string rel_path) {
        records::LibrarySkillRecord r;
        r.id = std::move(id);
        r.slug = std::move(slug);
        r.rel_path = std::move(rel_path);
        r.title = "Title of " + r.slug;
        r.content_hash = std::string(64, 'a');
        r.manifest_json = R"({"rootPath":"/lib/x","contentHash":"aa","totalSize":0,"files":[]})";
        r.icon_tone = 3;
        r.created_at = {"2025-01-01 00:00:00"};
        r.updated_at = {"2025-01-01 00:00:00"};
        return r;
    }

private:
    std::filesystem::path dir_;
    std::optional<Connection> connection_;
};

}  // namespace orvane_lib::db::testing
