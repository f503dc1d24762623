// Redaction of bundle texts and JSON members, and the cleaning of notice texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backend/app_services/diagnostics_bundle.hpp"
#include "backend/app_services/diagnostics_redact.hpp"
#include "backend/app_services/failure_notice.hpp"

namespace {

using namespace orvane_lib::app_services;
using Json = orvane_lib::records::json::Value;

TEST(DiagnosticsRedaction, Text) {
    struct Case {
        std::string in;
        std::optional<std::string> home;
        std::string out;
    };
    const Case cases[] = {
        {"", "/home/me", ""},
        {"at /home/me/x and /home/me", "/home/me", "at <home>/x and <home>"},
        {"/home/bob/notes/a.md", std::nullopt, "<path>/notes/a.md"},
        {"/home/bob", std::nullopt, "/home/bob"},
        {"/home/bob and /tmp/x", std::nullopt, "/home/bob and /tmp/x"},  // a component ends at a blank
        {"\"/home/bob\" /x", std::nullopt, "\"/home/bob\" /x"},
        {"/Users/a/b /var/log/c /usr/lib/d", std::nullopt, "<path>/b <path>/c <path>/d"},
        {R"(C:\Users\bob\Desktop\f.txt)", std::nullopt, R"(<path>\Desktop\f.txt)"},
        {R"(C:\Users\bob\Desktop\f.txt)", R"(C:\Users\bob)", R"(<home>\Desktop\f.txt)"},
        {"get https://h/p?x=1&y=2 done", std::nullopt, "get https://h/p?<redacted> done"},
        {"get  http://h/?x  done\n", std::nullopt, "get  http://h/?<redacted>  done\n"},
        {"HTTPS://h/p?x=1", std::nullopt, "HTTPS://h/p?x=1"},
        {"url=\"https://h/p?x=1\"", std::nullopt, "url=\"https://h/p?x=1\""},
        {"https://h/p?x=1\"} tail", std::nullopt, "https://h/p?<redacted>\"} tail"},
        {"https://h/p?x=1\tnext", std::nullopt, "https://h/p?<redacted>\tnext"},
        {"https://h/p\nhttps://h/q?z", std::nullopt, "https://h/p\nhttps://h/q?<redacted>"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_diagnostics_text(c.in, c.home), c.out) << c.in;
}

TEST(DiagnosticsRedaction, MembersByKey) {
    auto value = Json::parse(R"({
        "Authorization": 5, "x": {"AUTHORIZATION": {"deep": 1}}, "tokens": [1, 2], "Cookie": "c",
        "apiKey": null, "API_KEY": true, "clientSecret": "s", "Password": "p",
        "msg": "/home/u/f", "n": 1.5, "ok": false, "nothing": null, "list": [{"refreshToken": "r"}, "/root/a/b"]})");
    redact_json_value(value, std::nullopt);
    EXPECT_EQ(value, Json::parse(R"({
        "Authorization": "[redacted]", "x": {"AUTHORIZATION": "[redacted]"}, "tokens": "[redacted]",
        "Cookie": "[redacted]", "apiKey": "[redacted]", "API_KEY": "[redacted]", "clientSecret": "[redacted]",
        "Password": "[redacted]", "msg": "<path>/f", "n": 1.5, "ok": false, "nothing": null,
        "list": [{"refreshToken": "[redacted]"}, "<path>/b"]})"));
}

TEST(FailureNotice, CleaningTexts) {
    std::string long_ascii(200, 'a');
    struct Case {
        std::string in;
        std::size_t limit;
        std::string out;
    };
    const Case cases[] = {
        {"Authorization header was refused", 180, "Authorization header was refused"},
        {"bad ACCESS-TOKEN", 180, "操作失败，详细信息已脱敏"},
        {long_ascii + " password", 180, "操作失败，详细信息已脱敏"},  // found beyond the cut
        {long_ascii, 180, std::string(180, 'a')},
        {"  spaced  ", 60, "spaced"},
        {std::string(60, ' ') + "late", 60, ""},
        {"ÄPIKEY Ｔoken", 60, "ÄPIKEY Ｔoken"},  // only ASCII letters are lower-cased
        {"Cookie jar", 60, "操作失败，详细信息已脱敏"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_failure_text(c.in, c.limit), c.out) << c.in;
}

TEST(DiagnosticsBundle, ExportTimeText) {
    EXPECT_EQ(rfc3339_utc(0, 0), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(rfc3339_utc(1797497600, 120000000), "2026-12-17T08:53:20.120+00:00");
    EXPECT_EQ(rfc3339_utc(1797497600, 120500000), "2026-12-17T08:53:20.120500+00:00");
    EXPECT_EQ(rfc3339_utc(1797497600, 1), "2026-12-17T08:53:20.000000001+00:00");
}

}  // namespace
