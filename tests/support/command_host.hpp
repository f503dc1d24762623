// A headless application on a fresh temporary home, and calls of its commands through the real
// dispatcher with JSON arguments: the one set-up of every suite that tests commands end to end.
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

// A fixture with a temporary home, as the command suites start from.
class WithTempHome : public ::testing::Test {
protected:
    TempHome home;
};

// The application started on `Base`'s temporary home (a member named `home`), for fixtures that
// bring their own base (trees, fixtures of a floor below). A fixture that prepares the home before
// the program starts (agents to detect, the environment) does so in its SetUp before calling this
// one's.
template <class Base>
class CommandHostOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        desktop::log::init({.directory = {}, .console = false});
        ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    }

    desktop::Reply call(const std::string& command,
                        const orvane_lib::records::json::Value& args = orvane_lib::records::json::Value::object()) {
        desktop::Payload payload;
        payload.body = args;
        auto reply = host.invoke(command, std::move(payload), "main", reply_bound);
        EXPECT_TRUE(reply) << command << " did not answer";
        return reply.value_or(desktop::Reply{});
    }
    std::string answer_of(const std::string& command,
                          const orvane_lib::records::json::Value& args = orvane_lib::records::json::Value::object()) {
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
        auto c = orvane_lib::db::Connection::open(this->home.app_data() / "orvane.db");
        EXPECT_TRUE(c);
        return std::move(*c);
    }
    // The first column of the first row as text; "NULL" for a NULL or no row.
    std::string text(const std::string& sql) {
        auto c = database();
        auto value = c.template query_value<std::optional<std::string>>(sql);
        EXPECT_TRUE(value) << value.error().to_string() << "\n" << sql;
        return value && *value ? **value : "NULL";
    }
    void exec(const std::string& sql) {
        auto c = database();
        auto done = c.execute_batch(sql);
        ASSERT_TRUE(done) << done.error().to_string();
    }

    // How long a call may take before it counts as unanswered (a hang bound, not a speed target).
    std::chrono::seconds reply_bound{30};
    desktop::HeadlessHost host;
};

class CommandHost : public CommandHostOn<WithTempHome> {};

}  // namespace testsupport
