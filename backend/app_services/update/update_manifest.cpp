/*
 * Reads the release JSON into an UpdateManifest and picks the package for this machine from it.
 * parse_update_manifest takes packages either from the "platforms" table or, when there is none,
 * from the top-level "url" and "signature", which fill any_platform. select_platform_package
 * relies on that split and returns any_platform before it looks at the table. A bad field refuses
 * the whole manifest, apart from "notes", which is skipped when it is not a string.
 */
#include "backend/app_services/update/update_manifest.hpp"

#include <fmt/format.h>

#include "backend/records/json/text_reader.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::app_services {
namespace {

using records::json::Value;

constexpr std::string_view kNotAManifest = "Could not fetch a valid release JSON from the remote";

// Reads exactly count decimal digits, with no sign or space allowed. The length is checked first,
// so callers may ask for positions beyond the end of a short text and get none.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// The month must already be 1 to 12, as it indexes the table. February has 29 days in 2000 and
// 2024, but 28 in 1900.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Both members must be strings; their contents are not examined here, and other members are
// ignored.
std::optional<PlatformPackage> package_of(const Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string())
        return std::nullopt;
    return PlatformPackage{url->get<std::string>(), signature->get<std::string>()};
}

}  // namespace

// Rewrites the time without shifting it to another zone: "2024-05-01T12:30:00.25Z" becomes
// "2024-05-01 12:30:00.25 +00:00:00". The fields sit at fixed positions, so a one-digit month or
// day is refused.
std::expected<std::string, std::string> format_pub_date(std::string_view t) {
    auto bad = [](std::string_view why) {
        return std::unexpected(fmt::format("invalid value for `pub_date`: {}", why));
    };
    auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    // The tests for missing numbers must come first: once the seconds at positions 17 and 18 were
    // read, the text has at least 19 characters and the indexing that follows is in range.
    if (!year || !month || !day || !hour || !minute || !second || t[4] != '-' || t[7] != '-' || t[13] != ':' ||
        t[16] != ':' || (t[10] != 'T' && t[10] != 't' && t[10] != ' '))
        return bad("not an RFC 3339 time");
    // The month is tested before days_in_month uses it. Second 60 is let through for leap seconds.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 60)
        return bad("a component is out of range");
    std::size_t at = 19;
    std::string fraction = "0";
    if (at < t.size() && t[at] == '.') {
        std::size_t end = at + 1;
        while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
        // Takes one to nine digits and keeps them as text, so ".250" stays "250"; with no fraction
        // at all the result shows ".0".
        if (end == at + 1 || end - at - 1 > 9) return bad("invalid fraction of a second");
        fraction = std::string(t.substr(at + 1, end - at - 1));
        at = end;
    }
    std::string offset;
    // Both branches compare with the full length, so the offset has to end the text. Anything
    // after it, or no offset at all, falls through to the error.
    if (at + 1 == t.size() && (t[at] == 'Z' || t[at] == 'z')) {
        offset = "+00:00:00";
    } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
        auto oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return bad("invalid offset");
        // The result carries seconds in the offset, so "+05:30" becomes "+05:30:00".
        offset = fmt::format("{}{:02}:{:02}:00", t[at], *oh, *om);
    } else {
        return bad("missing or invalid offset");
    }
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{} {}", *year, *month, *day, *hour, *minute, *second,
                       fraction, offset);
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body) {
    auto parsed = records::json::parse_json_text(body);
    if (!parsed || !parsed->is_object()) return std::unexpected(std::string(kNotAManifest));
    const Value& json = *parsed;
    UpdateManifest manifest;
    auto version = json.find("version");
    if (version == json.end() || !version->is_string()) return std::unexpected(std::string(kNotAManifest));
    manifest.version = version->get<std::string>();
    auto semver = parse_semver(manifest.version);
    if (!semver) return std::unexpected(fmt::format("invalid version in the update manifest: {}", manifest.version));
    manifest.semver = std::move(*semver);
    if (auto notes = json.find("notes"); notes != json.end() && notes->is_string())
        manifest.notes = notes->get<std::string>();
    // A null date counts as absent, while any other value that is not a string is refused.
    if (auto date = json.find("pub_date"); date != json.end() && !date->is_null()) {
        if (!date->is_string()) return std::unexpected(std::string("invalid value for `pub_date`: not a text"));
        TRY_ASSIGN(shown, format_pub_date(date->get_ref<const std::string&>()));
        manifest.pub_date = std::move(shown);
    }
    // The mere presence of "platforms" settles the form: an empty table is accepted without
    // falling back to the top-level "url", and a null one is refused.
    if (auto platforms = json.find("platforms"); platforms != json.end()) {
        if (!platforms->is_object()) return std::unexpected(std::string(kNotAManifest));
        for (const auto& item : platforms->items()) {
            auto package = package_of(item.value());
            // One malformed entry refuses the manifest, even if it belongs to a platform other
            // than this one.
            if (!package) return std::unexpected(std::string(kNotAManifest));
            manifest.platforms.emplace(item.key(), std::move(*package));
        }
        return manifest;
    }
    auto url = json.find("url");
    if (url == json.end() || !url->is_string())
        return std::unexpected(std::string("the `url` field was not set on the updater response"));
    auto signature = json.find("signature");
    if (signature == json.end() || !signature->is_string())
        return std::unexpected(std::string("the `signature` field was not set on the updater response"));
    manifest.any_platform = PlatformPackage{url->get<std::string>(), signature->get<std::string>()};
    return manifest;
}

std::expected<PlatformPackage, std::string> select_platform_package(const UpdateManifest& manifest,
                                                                    const std::optional<std::string>& kind) {
    if (manifest.any_platform) return *manifest.any_platform;
    const std::string base = "linux-x86_64";
    // The more specific key is tried first: for kind "appimage" that is "linux-x86_64-appimage",
    // then plain "linux-x86_64".
    if (kind) {
        if (auto it = manifest.platforms.find(base + "-" + *kind); it != manifest.platforms.end()) return it->second;
    }
    if (auto it = manifest.platforms.find(base); it != manifest.platforms.end()) return it->second;
    // Names the keys that were tried, so without a kind only the plain one appears.
    return std::unexpected(fmt::format("none of the platform keys {}{} was found in the response's `platforms` object",
                                       kind ? base + "-" + *kind + ", " : std::string(), base));
}

}  // namespace orvane_lib::app_services
