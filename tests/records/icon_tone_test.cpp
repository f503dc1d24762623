// The default icon tone of a skill without a chosen one.
#include <gtest/gtest.h>

#include <string_view>

#include "backend/records/icon_tone.hpp"

namespace orvane_lib {
namespace {

TEST(DefaultIconToneTest, HashesUtf16UnitsOfTheChosenText) {
    struct Case {
        std::string_view primary;
        std::string_view fallback;
        int tone;
    };
    const Case cases[] = {
        {"", "", 2},                       // the offset basis alone: 2166136261 % 12 + 1
        {"abc", "", 12},                   // 440920331
        {"   ", "abc", 12},                // a blank primary gives way to the fallback
        {" a", "abc", 3},                  // a primary with content is hashed untrimmed
        {"a", "", 5},       {"😀", "", 9},  // two surrogate units, not one code point (which would give 12)
        {"技能", "", 11},                  // UTF-16 units, not UTF-8 bytes (which would give 10)
    };
    for (const auto& c : cases) EXPECT_EQ(records::default_icon_tone(c.primary, c.fallback), c.tone) << c.primary;
}

}  // namespace
}  // namespace orvane_lib
