// The two content security policies and their per-response rendering.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "backend/context/csp.hpp"

namespace {

using namespace orvane_lib::context;

// Collects each run of digits that follows the prefix, in text order. The prefix becomes part of a
// regular expression as it stands, so it must not hold characters with a special meaning there,
// such as "(" or "?".
std::vector<std::string> numbers_after(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::regex pattern(prefix + "([0-9]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

TEST(PolicyRendering, DirectivesJoinWithSemicolonsAndSourcesKeepTheirOrder) {
    // The directives are given out of order and come back sorted by name. An entry may hold
    // several sources in one string, which is written as it is, and a directive without sources is
    // written as its bare name with no space after it.
    Policy policy{{"img-src", {"'self'", "https:", "data:"}}, {"default-src", {"'self' asset:"}}, {"frame-src", {}}};
    EXPECT_EQ(render_policy(policy), "default-src 'self' asset:; frame-src; img-src 'self' https: data:");
}

TEST(PolicyRendering, EveryPlaceholderGetsItsOwnNonceUnderItsOwnDirective) {
    // Two style placeholders and one script placeholder show that a nonce belongs to one
    // occurrence and not to one kind of element.
    std::string page =
        "<style nonce=\"__QUILLMERE_STYLE_NONCE__\"></style><style nonce=\"__QUILLMERE_STYLE_NONCE__\"></style>"
        "<script nonce=\"__QUILLMERE_SCRIPT_NONCE__\"></script>";
    auto rendered = render_page_policy(production_policy(), page, {}, {});

    EXPECT_EQ(rendered.page.find("__QUILLMERE_"), std::string::npos);
    auto styles = numbers_after(rendered.page, "<style nonce=\"");
    auto scripts = numbers_after(rendered.page, "<script nonce=\"");
    // The counts have to hold before the elements are read by index below.
    ASSERT_EQ(styles.size(), 2u);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(styles[0], styles[1]);

    std::smatch style_src, script_src;
    // The pattern stops at the next semicolon, so the capture holds the sources of this one
    // directive.
    ASSERT_TRUE(std::regex_search(rendered.header, style_src, std::regex("style-src ([^;]*)")));
    ASSERT_TRUE(std::regex_search(rendered.header, script_src, std::regex("script-src ([^;]*)")));
    // Nonces come after the configured sources, in the order in which their placeholders stand in
    // the page. "'self'" is already present and is not added a second time.
    EXPECT_EQ(style_src[1].str(), "'self' 'unsafe-inline' asset: http://asset.localhost 'nonce-" + styles[0] +
                                      "' 'nonce-" + styles[1] + "'");
    EXPECT_EQ(script_src[1].str(), "'self' 'nonce-" + scripts[0] + "'");

    // Nonces are 64-bit decimal numbers.
    for (const auto& n : styles) EXPECT_LE(n.size(), 20u);
}

TEST(PolicyRendering, DigestsGoToScriptSrcAndSelfIsAddedOnlyWhereSomethingWasAdded) {
    // None of the three directives lists "'self'". Script-src receives digests and style-src
    // receives a nonce, so both get it at the front; img-src receives nothing and stays as it was.
    // Adding a source without "'self'" would otherwise leave the page's own files out.
    Policy policy{{"script-src", {"https://cdn.example"}}, {"style-src", {"'unsafe-inline'"}}, {"img-src", {"https:"}}};
    std::string_view page_digests[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
    std::string_view global_digests[] = {"'sha256-GGGG'"};
    auto rendered = render_page_policy(policy, "<style nonce=\"__QUILLMERE_STYLE_NONCE__\"></style>", page_digests,
                                       global_digests);
    auto nonce = numbers_after(rendered.page, "nonce=\"");
    ASSERT_EQ(nonce.size(), 1u);
    EXPECT_EQ(rendered.header,
              "img-src https:; "
              "script-src 'self' https://cdn.example 'sha256-AAAA' 'sha256-BBBB' 'sha256-GGGG'; "
              "style-src 'self' 'unsafe-inline' 'nonce-" +
                  nonce[0] + "'");
}

TEST(PolicyRendering, AMissingDirectiveIsCreatedWithSelfWhenItReceivesSources) {
    std::string_view digests[] = {"'sha256-AAAA'"};
    // The policy has no script-src, but there is a digest to place, so the directive is created.
    // The page has no placeholders and comes back unchanged.
    auto rendered = render_page_policy(Policy{{"img-src", {"data:"}}}, "<p></p>", digests, {});
    EXPECT_EQ(rendered.header, "img-src data:; script-src 'self' 'sha256-AAAA'");
    EXPECT_EQ(rendered.page, "<p></p>");

    // With nothing to add, no directive appears. An empty script-src here would forbid scripts
    // that the policy does not mention.
    auto untouched = render_page_policy(Policy{{"img-src", {"data:"}}}, "<p></p>", {}, {});
    EXPECT_EQ(untouched.header, "img-src data:");
}

// Connections may go only to the listed origins: no scheme-wide or wildcard source.
void expect_no_wildcard_connections(const Policy& policy) {
    for (const auto& source : policy.at("connect-src")) {
        EXPECT_NE(source, "https:");
        EXPECT_NE(source, "http:");
        EXPECT_EQ(source.find('*'), std::string::npos) << source;
    }
}

TEST(BuildPolicies, ProductionReachesOnlyTheCommandChannelAndTheThreeOrigins) {
    const Policy& policy = production_policy();
    // Compares the full list in order, so a new origin fails here until it is added on purpose.
    EXPECT_EQ(policy.at("connect-src"),
              (std::vector<std::string>{"ipc:", "http://ipc.localhost", std::string(kCloudServiceOrigin),
                                        std::string(kWebsiteOrigin), std::string(kDownloadOrigin)}));
    expect_no_wildcard_connections(policy);
    for (auto origin : {kCloudServiceOrigin, kWebsiteOrigin, kDownloadOrigin})
        EXPECT_TRUE(origin.starts_with("https://"));
    // Pictures may come from any https address.
    const auto& img = policy.at("img-src");
    EXPECT_NE(std::find(img.begin(), img.end(), "https:"), img.end());
    // Digests and nonces are added for each response, so the stored policy holds nothing but
    // "'self'" for scripts.
    EXPECT_EQ(policy.at("script-src"), std::vector<std::string>{"'self'"});
}

TEST(BuildPolicies, DevelopmentAddsTheDevServerAndDevCloudHostsToEverythingProductionAllows) {
    const Policy& dev = development_policy();
    const Policy& prod = production_policy();
    // Equal counts, together with the lookups by name below, catch a directive added to one policy
    // and forgotten in the other.
    ASSERT_EQ(dev.size(), prod.size());
    const auto& connect = dev.at("connect-src");
    for (const auto& source : prod.at("connect-src"))
        EXPECT_NE(std::find(connect.begin(), connect.end(), source), connect.end()) << source;
    for (const char* source : {"http://localhost:1423", "ws://localhost:1423", "http://127.0.0.1:8787"})
        EXPECT_NE(std::find(connect.begin(), connect.end(), source), connect.end()) << source;
    expect_no_wildcard_connections(dev);
    // Scripts gain the dev server and nothing else; the cloud hosts may be connected to but may
    // not supply scripts.
    EXPECT_EQ(dev.at("script-src"), (std::vector<std::string>{"'self'", "http://localhost:1423"}));
    EXPECT_EQ(dev.at("font-src"), prod.at("font-src"));
    EXPECT_EQ(dev.at("img-src"), prod.at("img-src"));
    EXPECT_EQ(dev.at("style-src"), prod.at("style-src"));
}

TEST(BuildPolicies, DevelopmentCloudHostsArePrivateCarrierAndPublicAddressesOnPort8787) {
    auto address_of = [](std::string_view origin) -> std::uint32_t {
        EXPECT_TRUE(origin.starts_with("http://"));
        EXPECT_TRUE(origin.ends_with(":8787"));
        std::string host(origin.substr(7, origin.size() - 7 - 5));
        in_addr addr{};
        // Accepts dotted IPv4 addresses only, so a host name in one of the constants fails here.
        EXPECT_EQ(inet_pton(AF_INET, host.c_str(), &addr), 1) << host;
        // Host byte order puts the first octet in the highest bits, which the range test below
        // relies on.
        return ntohl(addr.s_addr);
    };
    auto in = [](std::uint32_t a, std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    auto is_private = [&](std::uint32_t a) {
        return in(a, 0x0A000000, 8) || in(a, 0xAC100000, 12) || in(a, 0xC0A80000, 16);
    };
    std::uint32_t private_host = address_of(kDevCloudPrivateOrigin);
    std::uint32_t carrier_host = address_of(kDevCloudCarrierOrigin);
    std::uint32_t public_host = address_of(kDevCloudPublicOrigin);
    EXPECT_TRUE(is_private(private_host));
    EXPECT_TRUE(in(carrier_host, 0x64400000, 10));
    // Public is defined by exclusion: not private, not in the carrier range and not loopback.
    EXPECT_FALSE(is_private(public_host) || in(public_host, 0x64400000, 10) || in(public_host, 0x7F000000, 8));
}

}  // namespace
