// Update trust and version rules, manifests, version order, signatures and the progress throttle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "backend/app_services/update/minisign.hpp"
#include "backend/app_services/update/semver.hpp"
#include "backend/app_services/update/update_install.hpp"
#include "backend/app_services/update/update_manifest.hpp"
#include "backend/app_services/update/update_source.hpp"
#include "backend/app_services/update/updater.hpp"
#include "backend/context/csp.hpp"
#include "tests/support/minisign_signer.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace orvane_lib::app_services;
namespace stdfs = std::filesystem;

// The key text here is only a filler. The test that builds an updater overwrites public_key before
// each call, and the address tests need nothing but the host list.
UpdateEndpoints trusted(std::vector<std::string> hosts = {"updates.example.com", "dl.example.com"}) {
    return {std::move(hosts), "key", std::nullopt};
}

// Each refused address departs from an accepted one in a single respect: scheme, user info, file
// name case, trailing slash, percent escape, a name glued to the file name, an extra label before
// or after the host, or braces in the path. Host case, a port, a query, a fragment and leading
// folders are allowed. A new rule needs a row of its own, because a row that breaks two rules at
// once would not show which one refused it.
TEST(UpdateTrust, AddressRule) {
    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"https://updates.example.com/latest.json", true},
        {"https://UPDATES.example.com:8443/stable/latest.json?x=1#f", true},
        {"https://dl.example.com/a_b-c.d/latest.json", true},
        {"http://updates.example.com/latest.json", false},
        {"https://user@updates.example.com/latest.json", false},
        {"https://user:pw@updates.example.com/latest.json", false},
        {"https://updates.example.com/Latest.json", false},
        {"https://updates.example.com/latest.json/", false},
        {"https://updates.example.com/x%20/latest.json", false},
        {"https://updates.example.com/xlatest.json", false},
        {"https://evil.updates.example.com/latest.json", false},
        {"https://updates.example.com.evil/latest.json", false},
        {"https://updates.example.com/{x}/latest.json", false},
    };
    for (const auto& c : cases) {
        auto url = orvane_lib::platform::parse_url(c.url);
        // Every row must parse, so a refusal below comes from the trust rule and not from the URL
        // parser.
        ASSERT_TRUE(url) << c.url;
        auto result = is_trusted_update_url(*url, "latest.json", "更新清单", trusted());
        EXPECT_EQ(result.has_value(), c.ok) << c.url;
        if (!c.ok) {
            // All refusals share one text, built from the label and the file name passed in. It
            // does not tell the caller which part of the address was wrong.
            EXPECT_EQ(result.error(), "更新清单必须是受信任更新源的 HTTPS latest.json");
        }
    }
    EXPECT_FALSE(orvane_lib::platform::parse_url("not a url"));
}

// The page looks the release up on the maker's download host; the back end must trust it too.
TEST(UpdateTrust, TheBuiltInHostsAreTheMakersWebAndDownloadHosts) {
    // The origins come from the same constants the rest of the program uses. Changing a host there
    // without also trusting it in default_update_endpoints() makes this test fail.
    for (auto origin : {orvane_lib::context::kWebsiteOrigin, orvane_lib::context::kDownloadOrigin}) {
        auto url = orvane_lib::platform::parse_url(std::string(origin) + "/release.json");
        ASSERT_TRUE(url) << origin;
        EXPECT_TRUE(is_trusted_update_url(*url, "release.json", "更新信息", default_update_endpoints())) << origin;
    }
}

TEST(UpdateTrust, UpdaterIsBuiltOnlyWithAKeyAndATrustedAddress) {
    testsupport::MinisignSigner signer;
    auto endpoints = trusted();
    // A key of nothing but white space counts as no key. The address in this call is a good one,
    // so the error can only come from the key.
    endpoints.public_key = " \n";
    EXPECT_EQ(build_app_updater("https://updates.example.com/latest.json", endpoints).error(),
              "当前构建未配置 updater 签名公钥");
    endpoints.public_key = signer.public_key_setting();
    // An address that does not parse has its own error, separate from one that parses but is not
    // trusted, as in the next check.
    EXPECT_EQ(build_app_updater("::", endpoints).error(), "更新清单地址无效");
    EXPECT_EQ(build_app_updater("https://updates.example.com/release.json", endpoints).error(),
              "更新清单必须是受信任更新源的 HTTPS latest.json");
    EXPECT_TRUE(build_app_updater("https://updates.example.com/latest.json", endpoints));
}

TEST(UpdateTrust, VersionTexts) {
    // This check is looser than parse_semver: "v1_2" and "..." pass here although neither is a
    // semantic version. "." and ".." are refused because as folder names they would mean the
    // current and the parent folder, while "..." is an ordinary name.
    for (const char* bad : {"", ".", "..", "1.0/2", "1 2", "é", "a\\b"})
        EXPECT_EQ(validate_update_version_text(bad).error(), "更新版本号包含非法字符") << bad;
    for (const char* good : {"1.2.3-beta.1+build.5", "v1_2", "..."})
        EXPECT_TRUE(validate_update_version_text(good)) << good;
}

TEST(Semver, Order) {
    // Each is lower than the next.
    const char* ascending[] = {"0.7.4",      "0.8.0-alpha",  "0.8.0-alpha.1", "0.8.0-alpha.beta",
                               "0.8.0-beta", "0.8.0-beta.2", "0.8.0-beta.11", "0.8.0-rc.1",
                               "0.8.0",      "0.8.0+1",      "0.8.0+2",       "0.8.0+2.a",
                               "0.8.1",      "0.10.0",       "1.0.0"};
    // Neighbours are compared in both directions, which also catches a comparison that is not
    // antisymmetric. Numeric parts go by value, so beta.2 is below beta.11 and 0.8.1 below 0.10.0,
    // and a numeric identifier is below a textual one. Build metadata takes part as well: 0.8.0 <
    // 0.8.0+1 < 0.8.0+2, where the SemVer precedence rules would call them equal.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_TRUE(compare_semver(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_semver(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // The parser takes no "v" prefix, no missing component, no leading zero in a number and no
    // empty identifier. The last entry has twenty nines, more than 64 bits can hold, and must fail
    // instead of wrapping round.
    for (const char* bad : {"v0.8.0", "0.8", "01.2.3", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-é",
                            "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(UpdateManifest, FormsAndPlatformKeys) {
    auto manifest = parse_update_manifest(R"({"version":"0.8.0","notes":"n","pub_date":"2026-12-01T10:00:00.5Z",
        "platforms":{"linux-x86_64":{"url":"https://a/x","signature":"s1"},
                     "linux-x86_64-deb":{"url":"https://a/y","signature":"s2"}}})");
    ASSERT_TRUE(manifest) << manifest.error();
    // The date is rewritten, not copied: the "T" becomes a space, "Z" becomes a full offset with
    // seconds, and the fraction keeps its digits.
    EXPECT_EQ(manifest->pub_date, "2026-12-01 10:00:00.5 +00:00:00");
    // An entry for the exact package kind wins over the general platform entry. There is none for
    // "appimage", so that lookup falls back to the general one, as does a lookup without a kind.
    EXPECT_EQ(select_platform_package(*manifest, "deb")->url, "https://a/y");
    EXPECT_EQ(select_platform_package(*manifest, "appimage")->url, "https://a/x");
    EXPECT_EQ(select_platform_package(*manifest, std::nullopt)->url, "https://a/x");

    auto only_kind = parse_update_manifest(
        R"({"version":"0.8.0","platforms":{"linux-x86_64-deb":{"url":"u","signature":"s"}}})");
    // The fallback goes only to the general entry. A package of another kind is never offered in
    // its place, so an AppImage install gets nothing from a manifest that holds just a deb.
    EXPECT_FALSE(select_platform_package(*only_kind, "appimage"));

    auto single = parse_update_manifest(R"({"version":"0.8.0","url":"u","signature":"s"})");
    // In the flat form one url and signature serve whatever kind is asked for.
    EXPECT_EQ(select_platform_package(*single, "deb")->url, "u");

    struct Bad {
        const char* body;
        const char* error;
    };
    // Valid JSON that is not an object gives the same error as text that is not JSON. When url and
    // signature are both absent, url is the one reported. A date of the wrong form and a
    // well-formed date that does not exist, such as 30 February, have different texts.
    const Bad bad[] = {
        {"not json", "Could not fetch a valid release JSON from the remote"},
        {"[]", "Could not fetch a valid release JSON from the remote"},
        {R"({"version":"0.8.0"})", "the `url` field was not set on the updater response"},
        {R"({"version":"0.8.0","url":"u"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"0.8.0","url":"u","signature":"s","pub_date":"yesterday"})",
         "invalid value for `pub_date`: not an RFC 3339 time"},
        {R"({"version":"0.8.0","url":"u","signature":"s","pub_date":"2026-02-30T00:00:00Z"})",
         "invalid value for `pub_date`: a component is out of range"},
        {R"({"version":"eight","url":"u","signature":"s"})", "invalid version in the update manifest: eight"},
    };
    for (const auto& b : bad) EXPECT_EQ(parse_update_manifest(b.body).error(), b.error) << b.body;
    // Without a fraction the output still carries ".0", and a negative offset keeps its sign.
    EXPECT_EQ(format_pub_date("2026-12-01T10:00:00-05:30").value(), "2026-12-01 10:00:00.0 -05:30:00");
}

// Signatures made by the minisign tool itself, both forms, over "quillmere package bytes\n".
constexpr const char* kToolPublicKey =
    "untrusted comment: minisign public key A2AA32D95F433AE9\nRWTpOkNf2TKqojCmRYtgZnY3KmWRC5a0/uD5o/EsN26k6q97wOmF76S+\n";
// The prehashed form signs a BLAKE2b hash of the file and the legacy form signs the bytes
// themselves. The last line of each is a second signature that also covers the trusted comment, so
// editing any character in these texts breaks the tests below.
constexpr const char* kToolPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUTpOkNf2TKqotmB12roUIQGNoFivXQiN6JbRlnHxpjEx2tq5gP3g1JrUA1i7K/Q9f5gs8sakwH/s5HpxUC98Dw4g5jxMTkNlQg=\n"
    "trusted comment: prehashed fixture\n"
    "p1WFI3d8D2ilJNmfWwhhjnslKbjMB0ns70Jq2uwY+iEHRS03pxVuLUZCre4axdIOE2OQ+BT003PN0b60jHsoAg==\n";
constexpr const char* kToolLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWTpOkNf2TKqopXPVEvCF+e6irmAzDl0rgW+C7hrFwf41VkACGCKFA9yE6nr+RXvvYzcy9CGzIKdJUxCThArFlOFBRWFsa6lfg0=\n"
    "trusted comment: legacy fixture\n"
    "x0Ahd1JtHbQ2dA1q953AhB4d0jU4KwgfFQxKdQXLC97akZA1Rb1HGfn1jPgbNsUBEplDGs0+TjvpMDamT5+OCQ==\n";

// Errors from parsing the key, parsing the signature and checking the file all come back as one
// string, in that order. A test can therefore compare the text without knowing which stage failed.
std::expected<void, std::string> verify_file_bytes(const std::string& key_setting, const std::string& signature,
                                                   const std::string& bytes) {
    testsupport::TempHome home;
    auto file = home.root() / "package.bin";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the verifier opens the file.
    std::ofstream(file, std::ios::binary) << bytes;
    auto key = parse_minisign_public_key(key_setting);
    if (!key) return std::unexpected(key.error());
    auto sig = parse_minisign_signature(signature);
    if (!sig) return std::unexpected(sig.error());
    return verify_minisign_file(*key, *sig, file);
}

TEST(Minisign, SignaturesOfTheMinisignTool) {
    // The setting holds the whole two-line key file in base64, and signatures are wrapped the same
    // way.
    const std::string key = testsupport::base64(kToolPublicKey);
    for (const char* sig : {kToolPrehashed, kToolLegacy}) {
        EXPECT_TRUE(verify_file_bytes(key, testsupport::base64(sig), "quillmere package bytes\n")) << sig;
        EXPECT_EQ(verify_file_bytes(key, testsupport::base64(sig), "quillmere package bytes!\n").error(),
                  "signature verification failed");
    }
    // The key line alone is also a key.
    EXPECT_TRUE(parse_minisign_public_key("RWTpOkNf2TKqojCmRYtgZnY3KmWRC5a0/uD5o/EsN26k6q97wOmF76S+"));
}

TEST(Minisign, RefusedSignatures) {
    testsupport::MinisignSigner signer;
    // This signer has another key pair but the same key id as the first, so its signature gets as
    // far as the cryptographic check. Only other_id, with an id of its own, is turned away as made
    // with a different key.
    testsupport::MinisignSigner other;
    testsupport::MinisignSigner other_id("\x09\x09\x09\x09\x09\x09\x09\x09");
    const std::string data = "package";
    const std::string key = signer.public_key_setting();
    EXPECT_TRUE(verify_file_bytes(key, signer.signature(data), data));
    EXPECT_TRUE(verify_file_bytes(key, signer.signature(data, false), data));
    struct Case {
        std::string signature;
        std::string bytes;
        std::string error;
    };
    // The changed trusted comment leaves the file signature good, which is why it has a separate
    // error. The last two rows fail while parsing: one is not base64 at all, the other decodes to
    // text without the minisign form.
    const Case cases[] = {
        {other.signature(data), data, "signature verification failed"},
        {other_id.signature(data), data, "the signature was made with a different key"},
        {signer.signature(data), "packagE", "signature verification failed"},
        {signer.signature(data, false), "packagE", "signature verification failed"},
        {signer.signature_with_changed_comment(data), data, "trusted comment verification failed"},
        {"not base64!", data, "invalid signature: not base64"},
        {testsupport::base64("just text"), data, "invalid signature: not a minisign signature"},
    };
    for (const auto& c : cases) EXPECT_EQ(verify_file_bytes(key, c.signature, c.bytes).error(), c.error);
}

TEST(UpdateDownload, ProgressThrottle) {
    ProgressThrottle sized(1000);
    std::vector<std::uint64_t> seen;
    // Ten bytes of 1000 are one percent, so each chunk reaches a new whole percentage and yields
    // an event.
    for (int i = 0; i < 100; ++i)
        if (auto event = sized.on_chunk(10)) {
            EXPECT_EQ(event->total, 1000u);
            seen.push_back(event->downloaded);
        }
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_EQ(seen.front(), 10u);
    EXPECT_EQ(seen.back(), 1000u);

    ProgressThrottle unsized(std::nullopt);
    // Without a total, events come every 262144 bytes. The first two chunks add up to 262143, one
    // short, and the next byte completes the step. The count then starts again from that event, so
    // another 262143 bytes stay silent until one more arrives.
    EXPECT_FALSE(unsized.on_chunk(100 * 1024));
    EXPECT_FALSE(unsized.on_chunk(262143 - 100 * 1024));
    auto event = unsized.on_chunk(1);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->downloaded, 262144u);
    EXPECT_EQ(event->total, std::nullopt);
    EXPECT_FALSE(unsized.on_chunk(262143));
    EXPECT_TRUE(unsized.on_chunk(1));

    ProgressThrottle past_total(10);
    EXPECT_EQ(past_total.on_chunk(30)->downloaded, 30u);  // percentages stop at 100
    // The first chunk already stood at the cap of 100 percent, so more bytes bring no new
    // percentage and no event. The byte count in the event itself is not capped.
    EXPECT_FALSE(past_total.on_chunk(30));
}

TEST(UpdateDownload, AnnouncedSize) {
    EXPECT_EQ(announced_size("1000"), 1000u);
    EXPECT_EQ(announced_size("+7"), 7u);
    // The largest 64-bit value is accepted and the one above it, in the list below, is refused
    // instead of being clamped.
    EXPECT_EQ(announced_size("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-1", "1 0", "18446744073709551616", "0x10", "1\x80"})
        EXPECT_EQ(announced_size(std::string(bad)), std::nullopt) << bad;
    EXPECT_EQ(announced_size(std::nullopt), std::nullopt);
}

TEST(UpdateCache, PruneKeepsOnlyTheNewVersionAmongVersionFolders) {
    // The temporary home must exist before the cache folder is asked for, since pruning and
    // clearing below delete what they find there.
    testsupport::TempHome home;
    auto cache = app_update_cache_dir();
    ASSERT_TRUE(cache);
    EXPECT_EQ(*cache, home.root() / "cache" / "com.orvane.desktop" / "app-updates");
    for (const char* folder : {"0.8.1", "0.8.0", "0.7.9", "a b"}) stdfs::create_directories(*cache / folder / "x");
    std::ofstream(*cache / "0.6.0") << "a plain file with a version name";
    // The link has a version name but points at a folder that must survive. It is neither removed
    // nor followed.
    stdfs::create_directory_symlink(*cache / "a b", *cache / "0.5.0");
    // The argument is the folder to keep, and its siblings are the candidates. Only real folders
    // with a valid version name go: "a b" has a space, "0.6.0" is a file and "0.5.0" is a link.
    prune_other_update_versions(*cache / "0.8.1");
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(*cache)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"0.5.0", "0.6.0", "0.8.1", "a b"}));
    EXPECT_TRUE(stdfs::exists(*cache / "a b" / "x"));

    EXPECT_TRUE(clear_app_update_cache_dir());
    EXPECT_FALSE(stdfs::exists(*cache));
    EXPECT_TRUE(clear_app_update_cache_dir());  // nothing there is fine
}

TEST(UpdateInstall, PackageFormats) {
    // The literal is split because a hex escape takes as many hex digits as follow, and the "E" of
    // "ELF" would be read as part of it.
    EXPECT_EQ(package_format("\x7f"
                             "ELF\x02\x01"),
              PackageFormat::AppImage);
    // A deb is an ar archive, so the archive header alone is not enough. The first member must be
    // debian-binary, as the next check shows.
    EXPECT_EQ(package_format("!<arch>\ndebian-binary   1"), PackageFormat::Deb);
    EXPECT_EQ(package_format("!<arch>\ncontrol.tar"), PackageFormat::Unknown);
    EXPECT_EQ(package_format("PK\x03\x04"), PackageFormat::Zip);
    EXPECT_EQ(package_format("MZ"), PackageFormat::Unknown);
    EXPECT_EQ(package_format(""), PackageFormat::Unknown);
}

}  // namespace
