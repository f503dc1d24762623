// The check of a staged icon's "local:" reference.
#include <gtest/gtest.h>

#include <string>

#include "backend/records/staged_icon_reference.hpp"

namespace orvane_lib {
namespace {

// Checks that a good reference yields its 64 digits without the prefix and with their case kept.
TEST(StagedIconReferenceTest, AcceptsLocalAndSixtyFourHexDigitsOfEitherCase) {
    const std::string mixed = std::string(32, 'A') + std::string(32, '9');
    EXPECT_EQ(records::check_staged_icon_reference("local:" + mixed).value(), mixed);
    // The rows vary length, prefix, prefix case and digits, and end with empty input; the error
    // repeats the whole input.
    for (const std::string& bad :
         {"local:" + std::string(63, 'a'), "local:" + std::string(65, 'a'), "LOCAL:" + std::string(64, 'a'),
          "blob:" + std::string(64, 'a'), "local:" + std::string(63, 'a') + "z", std::string()})
        EXPECT_EQ(records::check_staged_icon_reference(bad).error(), "非法的暂存图标引用: " + bad);
}

}  // namespace
}  // namespace orvane_lib
