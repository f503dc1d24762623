// The event-log, bundle, notice and console commands through the real dispatcher.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/records/json/value.hpp"
#include "tests/support/command_host.hpp"
#include "tests/support/files.hpp"

namespace {

namespace stdfs = std::filesystem;
using Json = orvane_lib::records::json::Value;

void write_bytes(const stdfs::path& p, const std::string& bytes) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

struct ZipEntry {
    std::string name;
    std::string content;
    zip_uint16_t method = 0;
    std::uint16_t dos_time = 0xffff;
    std::uint16_t dos_date = 0xffff;
    std::uint8_t opsys = 0xff;
    std::uint32_t attributes = 0xffffffff;
};

std::vector<ZipEntry> read_zip(const stdfs::path& p) {
    int error = 0;
    zip_t* archive = zip_open(p.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr) << "cannot open " << p;
    std::vector<ZipEntry> entries;
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        ZipEntry entry;
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        entry.name = stat.name;
        entry.method = stat.comp_method;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        entry.content.resize(stat.size);
        zip_fread(file, entry.content.data(), stat.size);
        zip_fclose(file);
        zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &entry.opsys, &entry.attributes);
        // libzip gives the stored DOS time only through the local time it converts to; compare that.
        std::tm parts{};
        localtime_r(&stat.mtime, &parts);
        entry.dos_date = static_cast<std::uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) |
                                                    parts.tm_mday);
        entry.dos_time = static_cast<std::uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
        entries.push_back(std::move(entry));
    }
    zip_close(archive);
    return entries;
}

std::vector<std::string> names_of(const std::vector<ZipEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

class Diagnostics : public testsupport::CommandHost {
protected:
    stdfs::path diagnostics() const { return home.app_data() / "diagnostics"; }
    stdfs::path log_dir() const { return home.root() / "state" / "com.orvane.desktop" / "logs"; }
};

TEST_F(Diagnostics, EventsAreStoredCompactWithSortedKeysAndUnchanged) {
    EXPECT_EQ(answer_of("record_client_event", Json::parse(R"({"event":{"z":1,"a":"中"}})")), "null");
    EXPECT_EQ(slurp(diagnostics() / "errors.jsonl"), "{\"a\":\"中\",\"z\":1}\n");
    EXPECT_FALSE(stdfs::exists(diagnostics() / "requests.jsonl"));

    // The log keeps what it was given: only the bundle redacts.
    const auto secret = Json::parse(R"({"url":"https://h/p?token=abc","path":"/home/bob/x","list":[3,"t"]})");
    EXPECT_EQ(answer_of("record_http_event", Json{{"event", secret}}), "null");
    EXPECT_EQ(answer_of("record_http_event", Json{{"event", "plain"}}), "null");
    EXPECT_EQ(slurp(diagnostics() / "requests.jsonl"),
              "{\"list\":[3,\"t\"],\"path\":\"/home/bob/x\",\"url\":\"https://h/p?token=abc\"}\n\"plain\"\n");
    EXPECT_EQ(slurp(diagnostics() / "errors.jsonl"), "{\"a\":\"中\",\"z\":1}\n");
}

TEST_F(Diagnostics, AFullLogMovesToItsOlderGenerationBeforeTheNextLine) {
    struct Case {
        std::size_t size;
        bool rotates;
    };
    for (const auto& c : {Case{1048575, false}, Case{1048576, true}, Case{1048577, true}}) {
        SCOPED_TRACE(c.size);
        const std::string full(c.size, 'x');
        write_bytes(diagnostics() / "errors.jsonl", full);
        write_bytes(diagnostics() / "errors.jsonl.1", "older generation");
        EXPECT_EQ(answer_of("record_client_event", Json{{"event", 7}}), "null");
        if (c.rotates) {
            EXPECT_EQ(slurp(diagnostics() / "errors.jsonl"), "7\n");
            EXPECT_EQ(slurp(diagnostics() / "errors.jsonl.1"), full);
        } else {
            EXPECT_EQ(slurp(diagnostics() / "errors.jsonl"), full + "7\n");
            EXPECT_EQ(slurp(diagnostics() / "errors.jsonl.1"), "older generation");
        }
    }
    EXPECT_FALSE(stdfs::exists(diagnostics() / "errors.jsonl.2"));
}

TEST_F(Diagnostics, AppendFailuresNameTheirStep) {
    stdfs::create_directories(diagnostics() / "errors.jsonl");
    EXPECT_EQ(error_of("record_client_event", Json{{"event", 1}}).rfind("打开诊断日志失败: Is a directory", 0), 0u);

    stdfs::remove_all(diagnostics());
    write_bytes(diagnostics(), "a file where the folder belongs");
    EXPECT_EQ(error_of("record_http_event", Json{{"event", 1}}).rfind("创建诊断目录失败: ", 0), 0u);
    EXPECT_EQ(
        error_of("export_diagnostics", Json{{"savePath", (home.root() / "b").string()}}).rfind("创建诊断目录失败: ", 0),
        0u);
}

TEST_F(Diagnostics, BundleHoldsRedactedEntriesInTheirOrder) {
    const std::string home_text = home.home().string();
    write_bytes(log_dir() / "quillmere.log", "opened " + home_text + "/lib and /home/alice/notes.md\n");
    write_bytes(log_dir() / "other.LOG", "not a log by its extension");
    write_bytes(log_dir() / "notes.txt", "not a log");
    write_bytes(diagnostics() / "errors.jsonl",
                "{\"message\":\"failed: https://h/p?x=1\",\"z\":1}\n"
                "\n   \t\n"
                "{\"Authorization\":{\"a\":1},\"tokens\":[1,2],\"session_cookie\":5,\"b\":\"/home/bob/f.txt\"}\r\n"
                "not json https://h/p?secret=1 \"https://q/r?kept=1\"\r\n");
    write_bytes(diagnostics() / "requests.jsonl.1", "[\"/tmp/x/y\"]\n");

    const auto out = home.root() / "out" / "bundle";
    EXPECT_EQ(answer_of("export_diagnostics", Json{{"savePath", out.string()}}), Json(out.string() + ".zip").dump());
    const auto entries = read_zip(out.string() + ".zip");
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"manifest.json", "logs/quillmere.log", "errors.jsonl",
                                                           "requests.jsonl.1", "README.txt"}));
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
        EXPECT_EQ(e.dos_date, (1 << 5) | 1);  // 1980-01-01
        EXPECT_EQ(e.dos_time, 0);
        EXPECT_EQ(e.opsys, ZIP_OPSYS_DOS);
        EXPECT_EQ(e.attributes, 0u);
    }
    if (entries.size() != 5) return;

    const auto& manifest = entries[0].content;
    EXPECT_TRUE(manifest.starts_with("{\n  \"appVersion\": \"0.7.4\",\n  \"arch\": \"x86_64\",\n  \"createdAt\": \""));
    EXPECT_TRUE(
        manifest.ends_with("\",\n  \"platform\": \"linux\",\n  \"privacy\": "
                           "\"已脱敏：家目录、绝对路径、URL 查询串与凭据不会进入诊断包。\",\n  \"schema\": 1\n}"));
    const auto created = Json::parse(manifest)["createdAt"].get<std::string>();
    EXPECT_TRUE(created.ends_with("+00:00")) << created;

    EXPECT_EQ(entries[1].content, "opened <home>/lib and <path>/notes.md\n");
    EXPECT_EQ(entries[2].content,
              "{\"message\":\"failed: https://h/p?<redacted>\",\"z\":1}\n"
              "{\"Authorization\":\"[redacted]\",\"b\":\"<path>/f.txt\",\"session_cookie\":\"[redacted]\","
              "\"tokens\":\"[redacted]\"}\n"
              "not json https://h/p?<redacted> \"https://q/r?kept=1\"");
    EXPECT_EQ(entries[3].content, "[\"<path>/y\"]");
    EXPECT_TRUE(entries[4].content.starts_with("Quillmere 诊断包\n\n包含：应用版本/平台、"));
    EXPECT_TRUE(entries[4].content.ends_with("用于关联服务端日志。\n"));
}

// Secrets planted in every form the logs may carry them: none leaves in the bundle, in any entry.
TEST_F(Diagnostics, NoPlantedSecretLeavesInTheBundle) {
    write_bytes(log_dir() / "quillmere.log",
                "clone https://bob:hunter2@git.example/r.git\n"
                "callback https://h/cb#access_token=hunter2&state=1\n"
                "request Authorization: Bearer hunter2\n"
                "login password=hunter2 failed\n"
                "opened /mnt/hunter2/projects/a.md and /srv/hunter2/site/b\n"
                "headers {\"X-Api-Key\": \"hunter2\"}\n");
    write_bytes(diagnostics() / "errors.jsonl",
                "{\"context\":{\"Auth\":\"hunter2\",\"privateKey\":\"hunter2\",\"sessionId\":\"hunter2\"}}\n"
                "{\"/mnt/hunter2/x\":1,\"message\":\"sent with bearer hunter2\"}\n"
                "not json: token=hunter2\n");
    const auto out = home.root() / "planted.zip";
    EXPECT_EQ(answer_of("export_diagnostics", Json{{"savePath", out.string()}}), Json(out.string()).dump());
    const auto entries = read_zip(out);
    EXPECT_EQ(names_of(entries),
              (std::vector<std::string>{"manifest.json", "logs/quillmere.log", "errors.jsonl", "README.txt"}));
    for (const auto& e : entries)
        EXPECT_EQ(e.content.find("hunter2"), std::string::npos) << e.name << ":\n" << e.content;
}

TEST_F(Diagnostics, BundlePathAndReadCap) {
    // With an extension the path is used as given.
    const auto txt = home.root() / "a" / "bundle.txt";
    EXPECT_EQ(answer_of("export_diagnostics", Json{{"savePath", txt.string()}}), Json(txt.string()).dump());
    EXPECT_EQ(names_of(read_zip(txt)), (std::vector<std::string>{"manifest.json", "README.txt"}));

    const std::size_t cap = 8388608;
    write_bytes(diagnostics() / "errors.jsonl", std::string(cap, 'e'));
    write_bytes(diagnostics() / "requests.jsonl", std::string(cap + 1, 'r'));
    const auto zip = home.root() / "capped.zip";
    EXPECT_EQ(answer_of("export_diagnostics", Json{{"savePath", zip.string()}}), Json(zip.string()).dump());
    EXPECT_EQ(names_of(read_zip(zip)), (std::vector<std::string>{"manifest.json", "errors.jsonl", "README.txt"}));

    write_bytes(home.root() / "blocker", "x");
    EXPECT_EQ(error_of("export_diagnostics", Json{{"savePath", (home.root() / "blocker" / "b").string()}})
                  .rfind("创建导出目录失败: ", 0),
              0u);
    write_bytes(diagnostics() / "requests.jsonl", "\xff\xfe");
    const auto bad = home.root() / "bad.zip";
    EXPECT_EQ(error_of("export_diagnostics", Json{{"savePath", bad.string()}}),
              "读取 " + (diagnostics() / "requests.jsonl").string() + " 失败: stream did not contain valid UTF-8");
}

TEST_F(Diagnostics, CriticalFailureNotice) {
    EXPECT_EQ(error_of("notify_critical_failure", Json{{"title", "x"}, {"message", "  \n  "}}), "通知内容无效");
    EXPECT_EQ(error_of("notify_critical_failure", Json{{"title", std::string(61, ' ') + "late"}, {"message", "m"}}),
              "通知内容无效");
    EXPECT_TRUE(host.notifications().empty());

    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += "失";
    EXPECT_EQ(answer_of("notify_critical_failure",
                        Json{{"title", seventy}, {"message", "request sent with Access-Token: abc"}}),
              "null");
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "失";
    ASSERT_EQ(host.notifications().size(), 1u);
    EXPECT_EQ(host.notifications()[0], std::make_pair(sixty, std::string("操作失败，详细信息已脱敏")));
}

TEST_F(Diagnostics, ConsoleNeedsTheMainWindow) {
    EXPECT_EQ(error_of("open_diagnostics_console", Json::object()), "main window not found");
}

}  // namespace
