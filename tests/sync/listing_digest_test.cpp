// The listing digest of a library skill's display fields and the workspace filter of
// attributions.
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "backend/platform/sha256.hpp"
#include "backend/sync/listing_digest.hpp"

namespace {

using orvane_lib::records::DisplayStyle;
using orvane_lib::records::IconSource;
using orvane_lib::records::LibrarySkillAttribution;
using orvane_lib::records::LibrarySkillRecord;
namespace sync = orvane_lib::sync;

// Checks that the listing digest changes exactly when a field that counts changes. The digest is a
// SHA-256 over five texts and the display style, each ended by a NUL byte, with blanks trimmed and
// media references normalised beforehand. Most cases build two records, digest both and compare
// the digests, so no hash value is written down. The last tests call the normalisation and the
// workspace filter directly.
const std::string kDigits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Differs from kDigits in the first digit alone and is also 64 hex digits long, so a differing
// digest comes from the value and not from its form.
const std::string kOtherDigits = "f123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

LibrarySkillRecord record() {
    LibrarySkillRecord r;
    r.id = "id";
    r.title = "Title";
    return r;
}

// The explicit lengths are needed because a std::string built from the bare literal would end at
// the first NUL. Five NULs, the four letters of icon and a closing NUL make 10 bytes; cover has
// one letter more, so 11. The title set by record() adds nothing.
TEST(ListingDigest, EmptyRecordIsFiveEmptyTextsAndTheStyle) {
    EXPECT_EQ(sync::compute_listing_digest(record()),
              orvane_lib::platform::sha256_hex(std::string("\0\0\0\0\0icon\0", 10)));
    auto cover = record();
    cover.display_style = DisplayStyle::Cover;
    EXPECT_EQ(sync::compute_listing_digest(cover),
              orvane_lib::platform::sha256_hex(std::string("\0\0\0\0\0cover\0", 11)));
}

TEST(ListingDigest, WhatCountsAndWhatDoesNot) {
    // Each call starts from a fresh record, so changes never pile up from one case to the next.
    const auto digest = [](auto change) {
        auto r = record();
        change(r);
        return sync::compute_listing_digest(r);
    };
    const auto base = digest([](LibrarySkillRecord&) {});
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        bool equal;
    };
    // The icon counts only when its source is Custom, so the author rows agree despite different
    // digits. A custom icon such as rocket becomes an empty text, and so does the web address,
    // which makes those two equal.
    const std::vector<Case> cases{
        {"author icons do not count",
         digest([](auto& r) { r.icon = "local:" + kDigits, r.icon_source = IconSource::Author; }),
         digest([](auto& r) { r.icon = "local:" + kOtherDigits, r.icon_source = IconSource::Author; }), true},
        {"custom icons with other digits differ",
         digest([](auto& r) { r.icon = "blob:" + kDigits, r.icon_source = IconSource::Custom; }),
         digest([](auto& r) { r.icon = "blob:" + kOtherDigits, r.icon_source = IconSource::Custom; }), false},
        {"custom icon names in neither form normalise to nothing",
         digest([](auto& r) { r.icon = "rocket", r.icon_source = IconSource::Custom; }),
         digest([](auto& r) { r.icon = "https://x.example/a.png", r.icon_source = IconSource::Custom; }), true},
        {"staged and uploaded forms of one icon are equal",
         digest([](auto& r) { r.icon = "local:" + kDigits, r.icon_source = IconSource::Custom; }),
         digest([](auto& r) { r.icon = " blob:" + kDigits + " ", r.icon_source = IconSource::Custom; }), true},
        {"cover blanks are trimmed", digest([](auto& r) { r.cover_blob_ref = "blob:" + kDigits; }),
         digest([](auto& r) { r.cover_blob_ref = "\t blob:" + kDigits + "\n"; }), true},
        {"a cover counts whatever the icon source", base,
         digest([](auto& r) { r.cover_blob_ref = "local:" + kDigits; }), false},
        {"tag order counts", digest([](auto& r) {
             r.tags = {"a", "b"};
         }),
         digest([](auto& r) {
             r.tags = {"b", "a"};
         }),
         false},
        {"tags are joined by line feeds", digest([](auto& r) {
             // Both sides join to a, line feed, b, so the number of tags leaves no trace of its
             // own in the digest.
             r.tags = {"a", "b"};
         }),
         digest([](auto& r) { r.tags = {"a\nb"}; }), true},
        {"name blanks are trimmed", digest([](auto& r) { r.display_name = "  Name "; }),
         digest([](auto& r) { r.display_name = "Name"; }), true},
        {"a blank override is no override", base, digest([](auto& r) { r.display_description = " "; }), true},
        {"the description counts", base, digest([](auto& r) { r.display_description = "d"; }), false},
        {"title, version and tone do not count", base,
         digest([](auto& r) { r.title = "Other", r.version = "2", r.icon_tone = 7, r.display_version = "3"; }), true},
    };
    // Compares the outcome of the comparison with the expected flag, so one loop serves equal and
    // unequal rows.
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.name;
}

TEST(ListingDigest, MediaReferenceNormalisation) {
    EXPECT_EQ(sync::normalize_media_reference(" local:" + kDigits), "blob:" + kDigits);
    // What follows the blob: prefix is not checked for being hex digits.
    EXPECT_EQ(sync::normalize_media_reference("blob:x"), "blob:x");
    // Prefixes are case-sensitive; the capital L matches neither form and yields an empty text.
    EXPECT_EQ(sync::normalize_media_reference("Local:" + kDigits), "");
    EXPECT_EQ(sync::normalize_media_reference(std::nullopt), "");
}

TEST(AttributionFilter, KeepsOnlyListedWorkspaces) {
    LibrarySkillAttribution a;
    a.workspace_id = "ws-1";
    using Set = std::unordered_set<std::string>;
    // No set at all means no filtering, unlike the empty set below, which lists no workspace and
    // so drops every attribution.
    EXPECT_EQ(sync::filter_attribution_by_workspaces(a, std::nullopt), a);
    EXPECT_EQ(sync::filter_attribution_by_workspaces(a, Set{"ws-1", "ws-2"}), a);
    EXPECT_EQ(sync::filter_attribution_by_workspaces(a, Set{"ws-2"}), std::nullopt);
    EXPECT_EQ(sync::filter_attribution_by_workspaces(a, Set{}), std::nullopt);
    // Without an attribution there is nothing to keep, whatever the set lists.
    EXPECT_EQ(sync::filter_attribution_by_workspaces(std::nullopt, Set{"ws-1"}), std::nullopt);
}

}  // namespace
