// Redaction of bundle texts and JSON members, and the cleaning of notice texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backend/app_services/diagnostics/diagnostics_bundle.hpp"
#include "backend/app_services/diagnostics/diagnostics_redact.hpp"
#include "backend/app_services/diagnostics/failure_notice.hpp"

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

// Every secret below is "hunter2": whatever form carries it, it never comes out.
TEST(DiagnosticsRedaction, PlantedSecretsInTexts) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // Addresses: user-info and fragments, wherever the address stands.
        {"clone https://bob:hunter2@git.example/r.git", "clone https://[redacted]@git.example/r.git"},
        {"url=\"ftp://u:hunter2@h:21/x\"", "url=\"ftp://[redacted]@h:21/x\""},
        {"https://a@b:hunter2@h/p?q=1", "https://[redacted]@h/p?<redacted>"},
        {"back to https://h/cb#access_token=hunter2&state=x done", "back to https://h/cb#<redacted> done"},
        {"\"https://h/cb#code=hunter2\"", "\"https://h/cb#<redacted>\""},
        {"https://h/p@x/q", "https://h/p@x/q"},  // an @ in the path is no user-info
        // Credentials written as assignments, headers, JSON inside a text, and after Bearer.
        {"login password=hunter2 ok", "login password=[redacted] ok"},
        {"PASS_WORD = hunter2, next", "PASS_WORD = [redacted], next"},
        {"?access_token=hunter2&x=1", "?access_token=[redacted]&x=1"},
        {"Authorization: Bearer hunter2", "Authorization: Bearer [redacted]"},
        {"authorization: basic aHVudGVyMg==", "authorization: basic [redacted]"},
        {"sent with bearer hunter2.", "sent with bearer [redacted]"},
        {"X-Api-Key: hunter2\nnext line", "X-Api-Key: [redacted]\nnext line"},
        {"{\"Auth\": \"hunter2 with blanks\", \"n\": 1}", "{\"Auth\": [redacted], \"n\": 1}"},
        {"{\"privateKey\":{\"d\":\"hunter2\",\"x\":[1]}}", "{\"privateKey\":[redacted]}"},
        {"{\\\"sessionId\\\":\\\"hunter2\\\"}", "{\\\"sessionId\\\":[redacted]}"},
        {"'client-secret': 'hunt\\'er2'", "'client-secret': [redacted]"},
        {"token:", "token:"},
        // Not assignments: a log target's "::", a comparison, a plain word.
        {"[orvane_lib::cloud_session] failed", "[orvane_lib::cloud_session] failed"},
        {"token == other", "token == other"},
        {"the session ended", "the session ended"},
        // Absolute paths outside the known heads lose their first two components, like those do.
        {"mounted /mnt/acme-disk/projects/x.md", "mounted <path>/projects/x.md"},
        {"at=/srv/www/site (see /data/hunter2/)", "at=<path>/site (see <path>/)"},
        {"file:///media/bob/usb/a", "file://<path>/usb/a"},
        {"/mnt/x", "/mnt/x"},                                                // a head with no second component
        {"src/lib/x and https://h/a/b/c", "src/lib/x and https://h/a/b/c"},  // relative, or an address's own path
    };
    for (const auto& c : cases) {
        const auto out = redact_diagnostics_text(c.in, std::nullopt);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(redact_diagnostics_text(out, std::nullopt), out) << "redacting twice changes " << c.in;
    }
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

TEST(DiagnosticsRedaction, MemberNamesAndPlantedMembers) {
    auto value = Json::parse(R"j({
        "X-Api-Key": "k", "Auth": {"user": "u"}, "privateKey": [1], "sessionId": 7, "pass-word": "p",
        "author": "a", "keyboard": "k", "requestId": "r1", "method": "GET",
        "/mnt/acme/report.txt": {"size": 1}, "/srv/a/x": 1, "/srv/b/x": 2, "/srv/c/x": 3,
        "note": "Bearer hunter2", "ctx": {"url": "https://u:hunter2@h/cb#id_token=hunter2"}})j");
    redact_json_value(value, std::nullopt);
    // Names that hold a credential word lose their value, overreaching words like "author"
    // included; a name that carries a path is redacted like a text, and names that become the
    // same are numbered rather than dropped.
    EXPECT_EQ(value, Json::parse(R"j({
        "X-Api-Key": "[redacted]", "Auth": "[redacted]", "privateKey": "[redacted]", "sessionId": "[redacted]",
        "pass-word": "[redacted]", "author": "[redacted]", "keyboard": "[redacted]", "requestId": "r1",
        "method": "GET", "<path>/report.txt": {"size": 1}, "<path>/x": 1, "<path>/x (2)": 2, "<path>/x (3)": 3,
        "note": "Bearer [redacted]", "ctx": {"url": "https://[redacted]@h/cb#<redacted>"}})j"));
}

TEST(FailureNotice, CleaningTexts) {
    std::string long_ascii(200, 'a');
    std::string spaces(60, ' ');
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
        {spaces + "late", 60, ""},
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
