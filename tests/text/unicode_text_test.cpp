// Blank trimming at both ends, ASCII and other white space alike.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "backend/text/unicode_text.hpp"

namespace orvane_lib {
namespace {

TEST(TrimWhiteSpaceTest, TrimsUnicodeBlanksAndKeepsBrokenBytes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  name \r", "name"},
        {"\xC2\xA0name\xE3\x80\x80", "name"},  // no-break and ideographic spaces
        {"name\xE3\x80\x80 \t", "name"},       // a non-ASCII blank before ASCII ones
        {"\xE3\x80\x80", ""},
        {" na\xC3\xA9 ", "na\xC3\xA9"},  // a letter that needs decoding at the end
        {"name \xE3", "name \xE3"},      // a cut sequence is no blank
        {"name\xE3 ", "name\xE3"},
        {"\xff name", "\xff name"},
        {"\xE3\x80 x", "\xE3\x80 x"},  // a broken lead before ASCII stays
        {"a\xE2\x80\xA8", "a"},        // line separator
        {"\x1f x \x0b", "\x1f x"},     // unit separator is not white space
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(text::trim_white_space(text), trimmed) << text;
}

}  // namespace
}  // namespace orvane_lib
