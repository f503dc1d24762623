// Joining a long request body sent as numbered parts: the order of the joined bytes, the limits
// that keep a page from hoarding memory, and the eviction of bodies that never complete.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

#include "desktop/body_parts.hpp"

namespace {

using desktop::BodyPartHeader;
using desktop::BodyPartJoiner;
using desktop::RawBody;
using namespace std::chrono_literals;

const auto t0 = BodyPartJoiner::Clock::time_point{} + 1000s;

RawBody bytes_of(std::string_view text) { return RawBody(text.begin(), text.end()); }

BodyPartJoiner::Outcome add(BodyPartJoiner& joiner, std::string_view id, std::size_t index, std::size_t count,
                            std::string_view text, BodyPartJoiner::Clock::time_point now = t0,
                            std::string_view owner = "main", std::string_view command = "save") {
    return joiner.add(owner, command, "application/json", BodyPartHeader{std::string(id), index, count}, bytes_of(text),
                      now);
}

std::string read_all(const desktop::BodySource& source, std::size_t buffer_size) {
    std::string out;
    std::string buffer(buffer_size, '\0');
    for (;;) {
        auto n = source(std::span<char>(buffer));
        EXPECT_TRUE(n);
        if (!n || *n == 0) return out;
        out.append(buffer, 0, *n);
    }
}

int status_of(const BodyPartJoiner::Outcome& outcome) {
    if (std::holds_alternative<BodyPartJoiner::Stored>(outcome)) return 202;
    if (std::holds_alternative<BodyPartJoiner::Joined>(outcome)) return 200;
    return std::get<desktop::RequestRefusal>(outcome).status;
}

TEST(BodyParts, TheQueryNamesThePartOrNothing) {
    struct Case {
        std::string_view query;
        std::optional<BodyPartHeader> part;
        bool refused = false;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"x=1&y", std::nullopt},  // not ours
        {"body=a-1_B&part=0&parts=3", BodyPartHeader{"a-1_B", 0, 3}},
        {"parts=2&x=&body=z&part=1", BodyPartHeader{"z", 1, 2}},
        {"body=a&part=3&parts=3", std::nullopt, true},   // index past the count
        {"body=a&part=0&parts=0", std::nullopt, true},   // no parts at all
        {"body=a&part=-1&parts=2", std::nullopt, true},  // not a whole number
        {"body=a&part=+1&parts=2", std::nullopt, true},
        {"body=a&part=1 &parts=2", std::nullopt, true},
        {"body=a&part=0&parts=99999999999999999999", std::nullopt, true},  // would overflow
        {"body=a&part=0", std::nullopt, true},                             // fields go together
        {"body=&part=0&parts=1", std::nullopt, true},
        {"body=../x&part=0&parts=1", std::nullopt, true},
        {"body=a&body=b&part=0&parts=1", std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto part = desktop::body_part_of_query(c.query);
        ASSERT_EQ(!part, c.refused) << c.query;
        if (c.refused) {
            EXPECT_EQ(part.error().status, 400) << c.query;
            continue;
        }
        ASSERT_EQ(part->has_value(), c.part.has_value()) << c.query;
        if (c.part) {
            EXPECT_EQ((*part)->id, c.part->id);
            EXPECT_EQ((*part)->index, c.part->index);
            EXPECT_EQ((*part)->count, c.part->count);
        }
    }
    EXPECT_EQ(desktop::query_of_uri("ipc://localhost/save?body=a&part=0&parts=1#x"), "body=a&part=0&parts=1");
    EXPECT_EQ(desktop::query_of_uri("ipc://localhost/save"), "");
}

TEST(BodyParts, PartsAreJoinedInTheirOrderWhateverOrderTheyArriveIn) {
    BodyPartJoiner joiner;
    EXPECT_EQ(status_of(add(joiner, "b1", 2, 4, "ghi")), 202);
    EXPECT_EQ(status_of(add(joiner, "b1", 0, 4, "abc")), 202);
    EXPECT_EQ(status_of(add(joiner, "b1", 3, 4, "")), 202);  // an empty last part is still a part
    EXPECT_EQ(joiner.held_bytes(), 6U);
    auto outcome = add(joiner, "b1", 1, 4, "def");
    ASSERT_EQ(status_of(outcome), 200);
    auto& joined = std::get<BodyPartJoiner::Joined>(outcome);
    EXPECT_EQ(joined.command, "save");
    EXPECT_EQ(joined.content_type, "application/json");
    EXPECT_EQ(joiner.held_bytes(), 0U);
    EXPECT_EQ(joiner.partial_bodies(), 0U);
    // Read back through buffers that do and do not line up with the parts.
    for (std::size_t buffer : {1U, 2U, 4U, 64U}) {
        auto copy = std::make_shared<std::vector<RawBody>>(*joined.parts);
        EXPECT_EQ(read_all(desktop::joined_source(copy), buffer), "abcdefghi") << buffer;
    }
    // The joined body reads as one request.
    auto request = desktop::read_command_request("/save", "application/json",
                                                 desktop::joined_source(std::make_shared<std::vector<RawBody>>(
                                                     std::vector{bytes_of(R"({"bytes":[1,)"), bytes_of("2,3]}")})));
    ASSERT_TRUE(request) << request.error().text;
    EXPECT_EQ(request->payload.json(), (desktop::Json{{"bytes", desktop::Json::binary({1, 2, 3})}}));
}

TEST(BodyParts, BodiesOfDifferentWindowsAndIdsStayApart) {
    BodyPartJoiner joiner;
    EXPECT_EQ(status_of(add(joiner, "x", 0, 2, "main-0", t0, "main")), 202);
    EXPECT_EQ(status_of(add(joiner, "x", 0, 2, "quick-0", t0, "quick-import")), 202);
    EXPECT_EQ(status_of(add(joiner, "y", 1, 2, "y-1", t0, "main")), 202);
    auto main_body = add(joiner, "x", 1, 2, "main-1", t0, "main");
    ASSERT_EQ(status_of(main_body), 200);
    EXPECT_EQ(read_all(desktop::joined_source(std::get<BodyPartJoiner::Joined>(main_body).parts), 7), "main-0main-1");
    EXPECT_EQ(joiner.partial_bodies(), 2U);
}

TEST(BodyParts, APartThatDoesNotFitItsBodyEndsTheWholeBody) {
    struct Case {
        std::string_view name;
        std::function<BodyPartJoiner::Outcome(BodyPartJoiner&)> second;
        int status;
    };
    const Case cases[] = {
        {"same part twice", [](auto& j) { return add(j, "b", 0, 3, "again"); }, 400},
        {"another count", [](auto& j) { return add(j, "b", 1, 2, "x"); }, 400},
        {"another command", [](auto& j) { return add(j, "b", 1, 3, "x", t0, "main", "other"); }, 400},
        {"another content type",
         [](auto& j) {
             return j.add("main", "save", "application/octet-stream", BodyPartHeader{"b", 1, 3}, bytes_of("x"), t0);
         },
         400},
        {"a part longer than a part may be", [](auto& j) { return add(j, "b", 1, 3, std::string(9, 'x')); }, 413},
        {"the body longer than a body may be",
         [](auto& j) {
             add(j, "b", 1, 3, "12345678");
             return add(j, "b", 2, 3, "1234");
         },
         413},
    };
    for (const auto& c : cases) {
        BodyPartJoiner joiner({.part_bytes = 8, .body_bytes = 16, .held_bytes = 100, .bodies = 4, .idle = 60s});
        ASSERT_EQ(status_of(add(joiner, "b", 0, 3, "first")), 202) << c.name;
        const auto outcome = c.second(joiner);
        ASSERT_EQ(status_of(outcome), c.status) << c.name;
        EXPECT_EQ(joiner.partial_bodies(), 0U) << c.name;
        EXPECT_EQ(joiner.held_bytes(), 0U) << c.name;
        if (c.status == 413) {
            EXPECT_TRUE(
                std::get<desktop::RequestRefusal>(outcome).text.starts_with("request body too large: more than "));
        }
        // What is left of the body starts over as a new one instead of joining stale parts.
        EXPECT_EQ(status_of(add(joiner, "b", 2, 3, "z")), 202) << c.name;
    }
}

TEST(BodyParts, MorePartsThanTheLimitAllowsAreRefusedBeforeAnyIsKept) {
    BodyPartJoiner joiner({.part_bytes = 4, .body_bytes = 10, .held_bytes = 100, .bodies = 4, .idle = 60s});
    // Every part but the last is full: 3 parts of 4 bytes may still be 10, 4 parts are at least 13.
    EXPECT_EQ(status_of(add(joiner, "b", 0, 3, "abcd")), 202);
    EXPECT_EQ(status_of(add(joiner, "c", 0, 4, "a")), 413);
    EXPECT_EQ(status_of(add(joiner, "d", 0, SIZE_MAX, "a")), 413);
    EXPECT_EQ(joiner.partial_bodies(), 1U);
}

TEST(BodyParts, WhatAllPartialBodiesHoldIsCapped) {
    BodyPartJoiner joiner({.part_bytes = 8, .body_bytes = 100, .held_bytes = 20, .bodies = 8, .idle = 60s});
    EXPECT_EQ(status_of(add(joiner, "a", 0, 5, "12345678")), 202);
    EXPECT_EQ(status_of(add(joiner, "b", 0, 5, "12345678")), 202);
    const auto over = add(joiner, "c", 0, 5, "12345");
    EXPECT_EQ(status_of(over), 413);
    EXPECT_EQ(std::get<desktop::RequestRefusal>(over).text, "request body too large: more than 20 bytes");
    // The bodies already held are not punished for the newcomer.
    EXPECT_EQ(joiner.partial_bodies(), 2U);
    EXPECT_EQ(joiner.held_bytes(), 16U);
    EXPECT_EQ(status_of(add(joiner, "c", 0, 5, "1234")), 202);
}

TEST(BodyParts, AbandonedBodiesAreEvictedAfterTheIdleTimeAndTheOldestGoesFirst) {
    BodyPartJoiner joiner({.part_bytes = 8, .body_bytes = 100, .held_bytes = 100, .bodies = 2, .idle = 60s});
    EXPECT_EQ(status_of(add(joiner, "old", 0, 2, "old", t0)), 202);
    EXPECT_EQ(status_of(add(joiner, "busy", 0, 3, "b0", t0 + 10s)), 202);
    EXPECT_EQ(status_of(add(joiner, "busy", 1, 3, "b1", t0 + 50s)), 202);
    joiner.evict_idle(t0 + 59s);
    EXPECT_EQ(joiner.partial_bodies(), 2U);
    joiner.evict_idle(t0 + 60s);  // "old" has been quiet for the idle time; "busy" was touched since
    EXPECT_EQ(joiner.partial_bodies(), 1U);
    EXPECT_EQ(joiner.held_bytes(), 4U);
    // A late part of an evicted body does not complete it: it starts a new one.
    EXPECT_EQ(status_of(add(joiner, "old", 1, 2, "late", t0 + 61s)), 202);
    // With the cap of two bodies reached, a third pushes out the one quiet for longest ("busy").
    EXPECT_EQ(status_of(add(joiner, "new", 0, 2, "n0", t0 + 62s)), 202);
    EXPECT_EQ(joiner.partial_bodies(), 2U);
    EXPECT_EQ(status_of(add(joiner, "busy", 2, 3, "b2", t0 + 63s)), 202);  // its first parts are gone
    // Adding also evicts: after the idle time nothing of the earlier bodies is held.
    EXPECT_EQ(status_of(add(joiner, "last", 0, 2, "l", t0 + 200s)), 202);
    EXPECT_EQ(joiner.partial_bodies(), 1U);
    EXPECT_EQ(joiner.held_bytes(), 1U);
}

}  // namespace
