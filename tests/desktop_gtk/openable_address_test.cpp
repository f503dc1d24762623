// Which addresses the page may have opened outside the program.
#include <string>

#include <gtest/gtest.h>

#include "desktop/gtk_plugins.hpp"

namespace {

// Runs a table of addresses through is_openable_address and compares each verdict. Web addresses
// in either letter case and plain mailto ones pass. File and javascript addresses, an empty text,
// and a mailto with an attach or attachment parameter do not, even percent-encoded (%61 is "a") or
// without a value.
TEST(OpenableAddress, OnlyWebAndMailAddressesWithoutAttachments) {
    struct Case {
        std::string address;
        bool openable;
    };
    const Case cases[] = {
        {"https://example.com/a?b=c", true},
        {"HTTP://example.com", true},
        {"mailto:support@example.com", true},
        {"mailto:a@example.com?subject=Hi&body=attach%20nothing", true},
        {"mailto:a@example.com?attach=/etc/passwd", false},
        {"mailto:a@example.com?subject=x&Attachment=/home/u/.ssh/id_rsa", false},
        {"MAILTO:a@example.com?%61ttach=/etc/passwd", false},
        {"mailto:a@example.com?ATTACH", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::is_openable_address(c.address), c.openable) << c.address;
}

}  // namespace
