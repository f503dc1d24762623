// A headless application on a fresh temporary home, and calls of its commands through the real
// dispatcher with JSON arguments.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "backend/lib/builder.hpp"
#include "backend/records/json/value.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/temp_home.hpp"

namespace testsupport {

class CommandHost : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::log::init({.directory = {}, .console = false});
        ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    }

    desktop::Reply call(const std::string& command,
                        const orvane_lib::records::json::Value& args = orvane_lib::records::json::Value::object()) {
        desktop::Payload payload;
        payload.body = args;
        auto reply = host.invoke(command, std::move(payload), "main", std::chrono::seconds(30));
        EXPECT_TRUE(reply) << command << " did not answer";
        return reply.value_or(desktop::Reply{});
    }
    std::string answer_of(const std::string& command, const orvane_lib::records::json::Value& args) {
        auto reply = call(command, args);
        EXPECT_TRUE(reply.ok) << command << ": " << reply.error;
        return reply.json;
    }
    std::string error_of(const std::string& command, const orvane_lib::records::json::Value& args) {
        auto reply = call(command, args);
        EXPECT_FALSE(reply.ok) << command << ": " << reply.json;
        return reply.error_text();
    }

    // The application's database, read and written beside the commands to set up and check rows.
    orvane_lib::db::Connection database() {
        auto c = orvane_lib::db::Connection::open(home.app_data() / "orvane.db");
        EXPECT_TRUE(c);
        return std::move(*c);
    }
    // The first column of the first row as text; "NULL" for a NULL or no row.
    std::string text(const std::string& sql) {
        auto c = database();
        auto value = c.query_value<std::optional<std::string>>(sql);
        EXPECT_TRUE(value) << value.error().to_string() << "\n" << sql;
        return value && *value ? **value : "NULL";
    }
    void exec(const std::string& sql) {
        auto c = database();
        auto done = c.execute_batch(sql);
        ASSERT_TRUE(done) << done.error().to_string();
    }

    TempHome home;
    desktop::HeadlessHost host;
};

}  // namespace testsupport
