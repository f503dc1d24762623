// Written forms of the capture window's and the application services' records, and the null
// answer of the commands whose record may be missing.
#include "backend/records/services.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvane_lib::records {
namespace {

// Compares the JSON text of small service records with literal strings, one labelled row per
// record and state. Each row serialises its record while the table is built, and a single loop
// then compares the two strings. A second test wraps records in std::optional to check the answer
// as a whole rather than its fields. This constant feeds the trigger row that checks the largest
// elapsed time.
constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();

TEST(ServiceRecordForms, WritesEveryKeyInTableOrder) {
    // Key style differs between records and must stay so: FeatureUsageTrigger writes elapsed_ms in
    // snake case, while the installation and update records use camel case such as legacyBundle
    // and filePath. Missing fields inside a record are written as null and keep their key. Records
    // are filled by position, so reordering the members of a struct would change what these rows
    // mean.
    struct Case {
        const char* label;
        std::string written;
        std::string expected;
    } cases[] = {
        {"ocr", json::to_json(OcrResult{"zh-Hans-CN", {"第一行", "line \"two\""}}),
         R"({"language":"zh-Hans-CN","lines":["第一行","line \"two\""]})"},
        {"ocr, nothing read", json::to_json(OcrResult{"en-US", {}}), R"({"language":"en-US","lines":[]})"},
        {"shortcut", json::to_json(ShortcutStatus{"Alt+X", "already registered"}),
         R"({"shortcut":"Alt+X","error":"already registered"})"},
        {"shortcut, nothing known", json::to_json(ShortcutStatus{}), R"({"shortcut":null,"error":null})"},
        {"trigger", json::to_json(FeatureUsageTrigger{"capture", "tray", 1999}),
         R"({"feature":"capture","source":"tray","elapsed_ms":1999})"},
        {"trigger, held at the largest value", json::to_json(FeatureUsageTrigger{"link", "shortcut", u64_max}),
         R"({"feature":"link","source":"shortcut","elapsed_ms":18446744073709551615})"},
        {"installation", json::to_json(InstallationKind{false, "nsis"}),
         R"({"legacyBundle":false,"installer":"nsis"})"},
        {"installation, unknown installer", json::to_json(InstallationKind{}),
         R"({"legacyBundle":false,"installer":null})"},
        {"relayout", json::to_json(QuickImportRelayoutPayload{42}), R"({"seq":42})"},
        {"progress", json::to_json(AppUpdateDownloadProgress{1024, 4096}), R"({"downloaded":1024,"total":4096})"},
        {"progress, no length from the server", json::to_json(AppUpdateDownloadProgress{0, std::nullopt}),
         R"({"downloaded":0,"total":null})"},
        {"download result", json::to_json(AppUpdateDownloadResult{"0.8.0", "/cache/updates/package.bin", 734003}),
         R"({"version":"0.8.0","filePath":"/cache/updates/package.bin","size":734003})"},
        {"update info",
         json::to_json(SignedAppUpdateInfo{"0.7.4", "0.8.0", "2026-02-03 4:05:06.5 +08:00:00", "- 修复\n- fixes"}),
         R"({"currentVersion":"0.7.4","version":"0.8.0","date":"2026-02-03 4:05:06.5 +08:00:00",)"
         R"("body":"- 修复\n- fixes"})"},
        {"update info, no date or notes", json::to_json(SignedAppUpdateInfo{"0.7.4", "0.8.0", {}, {}}),
         R"({"currentVersion":"0.7.4","version":"0.8.0","date":null,"body":null})"},
    };
    // The label is printed on a mismatch, since the two strings alone may not tell which state of
    // a record failed.
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.label;
}

// Nothing pending and no update on offer answer a bare null, not an object of empty fields.
TEST(ServiceRecordForms, MissingOptionalAnswersAreNull) {
    EXPECT_EQ(json::to_json(std::optional<FeatureUsageTrigger>{}), "null");
    EXPECT_EQ(json::to_json(std::optional<SignedAppUpdateInfo>{}), "null");
    // A present trigger with an elapsed time of 0 must still be written as an object; zero does
    // not count as missing.
    EXPECT_EQ(json::to_json(std::optional<FeatureUsageTrigger>{FeatureUsageTrigger{"link", "tray", 0}}),
              R"({"feature":"link","source":"tray","elapsed_ms":0})");
}

}  // namespace
}  // namespace orvane_lib::records
