// The stored text form of a path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "backend/text/display_path.hpp"

namespace orvane_lib {
namespace {

// Pins the text form under which a path is stored. The Windows verbatim prefix goes, a UNC path
// gets its two leading backslashes back, and trailing separators of either kind are cut, except
// that a root keeps one: // gives /. A byte that is not valid UTF-8 becomes U+FFFD.
TEST(DisplayPathTest, DropsPrefixesAndTrailingSeparators) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(\\?\C:\agents\skills\demo\)", R"(C:\agents\skills\demo)"},
        {R"(\\?\UNC\srv\share\repo)", R"(\\srv\share\repo)"},
        {R"(C:\)", R"(C:\)"},
        {R"(\\?\C:\)", R"(C:\)"},
        {R"(C:\\)", R"(C:\)"},
        {"/home/u/skills//", "/home/u/skills"},
        {"/", "/"},
        {"//", "/"},
        {"a\\/", "a"},
        {"", ""},
    };
    for (const auto& [input, stored] : cases) EXPECT_EQ(text::path_to_display_string(input), stored) << input;
    EXPECT_EQ(text::path_to_display_string(std::filesystem::path("/x/y/")), "/x/y");
    EXPECT_EQ(text::path_to_display_string(std::string_view("/bad\xff/")), "/bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvane_lib
