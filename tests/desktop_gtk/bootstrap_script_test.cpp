// The script each page runs before its own: the host's fields must reach the page verbatim.
#include <string>

#include <gtest/gtest.h>

#include "desktop/host_policy.hpp"

namespace {

TEST(BootstrapScript, DeclaresTheWindowAndAddsExtraFieldsAsQuotedStrings) {
    const std::string plain = desktop::bootstrap_script("main");
    EXPECT_NE(plain.find("window.__QUILLMERE__={windowLabel:\"main\",desktop:true,"), std::string::npos) << plain;
    // Without extra fields the script must not mention the name at all. With them, they stand
    // between windowLabel and desktop, name and value both quoted.
    EXPECT_EQ(plain.find("cloudOrigin"), std::string::npos);

    const std::string with = desktop::bootstrap_script("main", {{"cloudOrigin", "http://127.0.0.1:8787"}});
    EXPECT_NE(with.find("{windowLabel:\"main\",\"cloudOrigin\":\"http://127.0.0.1:8787\",desktop:true,"),
              std::string::npos)
        << with;
}

TEST(BootstrapScript, HostileValuesCannotLeaveTheirLiteral) {
    // The quotes in the label, the name and the value come out as \", so none of them ends its
    // string early. The newline becomes the two characters \n, since a raw one is not allowed
    // inside a quoted JavaScript string.
    const std::string script = desktop::bootstrap_script("a\"+alert(1)+\"", {{"k\"", "x\"};evil();//\n"}});
    EXPECT_NE(script.find("windowLabel:\"a\\\"+alert(1)+\\\"\""), std::string::npos) << script;
    EXPECT_NE(script.find("\"k\\\"\":\"x\\\"};evil();//\\n\""), std::string::npos) << script;
    EXPECT_EQ(script.find('\n'), std::string::npos);
}

}  // namespace
