/*
 * Exports a zip for support: a manifest, the application's .log files, the event logs and a
 * readme, with text passed through redaction on its way in. The export opens the zip, then a
 * Bundle adds the entries one after another and finishes the archive. Files that are missing or
 * over the read cap are left out, while any other read or write error ends the export with a
 * message for the user. Event logs take their own path, because their JSON lines are redacted as
 * values rather than as text.
 */
#include "backend/app_services/diagnostics/diagnostics_bundle.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "backend/app_services/diagnostics/diagnostics_log.hpp"
#include "backend/app_services/diagnostics/diagnostics_redact.hpp"
#include "backend/context/app_context.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/zip_writer.hpp"
#include "backend/records/json/text_reader.hpp"
#include "backend/records/json/writer.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/paths.hpp"
#include "desktop/utf8.hpp"

namespace orvane_lib::app_services {
namespace {

namespace fs = platform::fs;
using records::json::Value;

constexpr std::string_view kPrivacyText = "已脱敏：家目录、绝对路径、URL 查询串与凭据不会进入诊断包。";

constexpr std::string_view kReadme =
    "Quillmere 诊断包\n"
    "\n"
    "包含：应用版本/平台、quillmere 日志、本地错误事件、失败请求记录。\n"
    "不包含：文件绝对路径、技能内容、账号凭据、完整响应体。\n"
    "排查时请把 requests.jsonl 中的 requestId 提供给支持人员，用于关联服务端日志。\n";

// These names serve both as file names in the diagnostics folder and as entry names in the zip.
constexpr std::string_view kEventLogs[] = {"errors.jsonl", "requests.jsonl", "errors.jsonl.1", "requests.jsonl.1"};

std::optional<std::string> home_text() {
    auto home = desktop::paths::home_dir();
    // An empty home counts as none, so redaction receives either a non-empty path or nothing.
    if (!home || home->empty()) return std::nullopt;
    return home->string();
}

// A source file's text: none when it is missing or over the cap; an error when it is there but
// cannot be read or is not UTF-8.
std::expected<std::optional<std::string>, std::string> read_source(const std::filesystem::path& path) {
    auto status = fs::status_followed(path);
    if (!status) {
        if (fs::is_not_found(status.error())) return std::nullopt;
        return std::unexpected(fmt::format("读取 {} 失败: {}", path.string(), platform::os_error_text(status.error())));
    }
    // The size is checked first so that an oversized file is skipped without reading it.
    if (status->size > kBundleReadCap) return std::nullopt;
    auto bytes = fs::read_file(path, kBundleReadCap);
    if (!bytes) {
        // The file can vanish between the status call and the read; that counts as missing too,
        // not as an error.
        if (fs::is_not_found(bytes.error())) return std::nullopt;
        if (bytes.error().value() == EFBIG) return std::nullopt;  // grew past the cap since the look
        return std::unexpected(fmt::format("读取 {} 失败: {}", path.string(), platform::os_error_text(bytes.error())));
    }
    if (!desktop::is_valid_utf8(*bytes))
        return std::unexpected(fmt::format("读取 {} 失败: stream did not contain valid UTF-8", path.string()));
    return std::move(*bytes);
}

std::string manifest_text() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    auto seconds = ns / 1'000'000'000;
    auto fraction = ns % 1'000'000'000;
    // Division truncates toward zero, so a clock before 1970 gives a negative remainder. Borrowing
    // one second fixes it: -1 ns starts as 0 s and -1 ns, and becomes -1 s and 999999999 ns, which
    // fits the unsigned argument of rfc3339_utc.
    if (fraction < 0) {
        fraction += 1'000'000'000;
        --seconds;
    }
    records::json::Writer writer(true);
    writer.begin_object();
    writer.key("appVersion");
    writer.string(context::kVersion);
    writer.key("arch");
    writer.string("x86_64");
    writer.key("createdAt");
    writer.string(rfc3339_utc(seconds, static_cast<std::uint32_t>(fraction)));
    writer.key("platform");
    writer.string("linux");
    writer.key("privacy");
    writer.string(kPrivacyText);
    writer.key("schema");
    writer.u64(1);
    writer.end_object();
    return writer.take();
}

// Event lines that are JSON are redacted member by member and written compact with sorted keys;
// the entry writer does not text-redact them again, which would cut into the JSON around an address.
std::string redact_event_log(std::string_view text, const std::optional<std::string>& home) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound includes text.size(), so text ending in a newline gets one more pass with an empty
    // line, which the blank check drops. Without a final newline, end is text.size() and start
    // moves one past it, which ends the loop.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A carriage return is removed only when a newline followed it; one at the very end of the
        // text stays part of the line.
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;
        if (text::is_blank(line)) continue;
        if (auto value = records::json::parse_json_text(line)) {
            redact_json_value(*value, home);
            records::json::Writer writer;
            writer.value(*value);
            lines.push_back(writer.take());
        } else {
            // A line that does not parse, such as one cut short while being written, is kept as
            // redacted text.
            lines.push_back(redact_diagnostics_text(line, home));
        }
    }
    std::string out;
    // Lines are joined with single newlines and none at the end, so the blank lines of the source
    // disappear.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

// Owns the zip writer and the home path used for redaction. Every entry goes through add, and
// finish has to come last, after all entries.
class Bundle {
public:
    Bundle(platform::ZipWriter zip, std::optional<std::string> home) : zip_(std::move(zip)), home_(std::move(home)) {}

    // Pass redact as false only for text that is already redacted. The error prefix tells whether
    // starting the entry or writing its content failed.
    std::expected<void, std::string> add(std::string_view name, std::string_view text, bool redact = true) {
        std::string content = redact ? redact_diagnostics_text(text, home_) : std::string(text);
        if (auto added = zip_.add(name, content); !added) {
            const char* prefix = added.error().stage == platform::ZipWriter::EntryError::Stage::Start
                                     ? "写入诊断包条目失败: "
                                     : "写入诊断包内容失败: ";
            return std::unexpected(prefix + added.error().text);
        }
        return {};
    }

    std::expected<void, std::string> add_logs() {
        auto dir = desktop::paths::app_log_dir(context::kIdentifier);
        // Having no log folder, or one that cannot be listed, is not an error: the bundle is then
        // made without logs.
        if (!dir) return {};
        auto listing = fs::list_dir(*dir);
        if (!listing) return {};
        for (const auto& entry : listing->entries) {
            const std::filesystem::path name(entry.name);
            // Only the last extension counts, so app.log is taken and app.log.1 is not. The name
            // becomes part of the entry name and must be valid UTF-8.
            if (name.extension() != ".log" || !desktop::is_valid_utf8(entry.name)) continue;
            TRY_ASSIGN(text, read_source(*dir / name));
            if (!text) continue;
            TRY(add("logs/" + entry.name, redact_diagnostics_text(*text, home_)));
        }
        return {};
    }

    std::expected<void, std::string> add_event_logs(const std::filesystem::path& diagnostics) {
        for (auto file : kEventLogs) {
            TRY_ASSIGN(text, read_source(diagnostics / std::string(file)));
            if (!text) continue;
            TRY(add(file, redact_event_log(*text, home_), false));
        }
        return {};
    }

    std::expected<void, std::string> finish() {
        if (auto done = zip_.finish(); !done) return std::unexpected("完成诊断包失败: " + done.error());
        return {};
    }

    const std::optional<std::string>& home() const { return home_; }

private:
    platform::ZipWriter zip_;
    std::optional<std::string> home_;
};

}  // namespace

std::string rfc3339_utc(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
    // nanoseconds must be below 1'000'000'000, or the fraction grows beyond its digits. gmtime_r
    // fills the caller's struct instead of a shared one, so concurrent calls do not disturb each
    // other.
    const std::time_t t = unix_seconds;
    std::tm parts{};
    ::gmtime_r(&t, &parts);
    std::string fraction;
    // The fraction takes the shortest of three, six or nine digits that loses nothing: 500'000'000
    // gives .500, 250'000 gives .000250, 1'500 gives .000001500, and zero gives no fraction at
    // all.
    if (nanoseconds != 0) {
        if (nanoseconds % 1'000'000 == 0) fraction = fmt::format(".{:03}", nanoseconds / 1'000'000);
        else if (nanoseconds % 1'000 == 0) fraction = fmt::format(".{:06}", nanoseconds / 1'000);
        else fraction = fmt::format(".{:09}", nanoseconds);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, fraction);
}

std::expected<std::string, std::string> export_diagnostics_bundle(std::string_view save_path) {
    std::filesystem::path path{std::string(save_path)};
    // Only a name without an extension is changed: report becomes report.zip, while report.txt
    // stays as it is.
    if (!path.has_extension()) path += ".zip";
    // A bare file name has an empty parent, and then there is no folder to create.
    if (auto parent = path.parent_path(); !parent.empty()) {
        if (auto made = fs::create_directories(parent); !made)
            return std::unexpected("创建导出目录失败: " + platform::os_error_text(made.error()));
    }
    // Done before the zip is created, so a failure here returns without touching the target file.
    TRY_ASSIGN(diagnostics, create_diagnostics_dir());
    auto zip = platform::ZipWriter::create(path);
    if (!zip) return std::unexpected("创建诊断包失败: " + zip.error());
    Bundle bundle(std::move(*zip), home_text());
    TRY(bundle.add("manifest.json", manifest_text()));
    TRY(bundle.add_logs());
    TRY(bundle.add_event_logs(diagnostics));
    TRY(bundle.add("README.txt", kReadme));
    // Finishing can fail as well, so success is reported only after it.
    TRY(bundle.finish());
    // The caller gets the path actually written, including an added .zip.
    return path.string();
}

}  // namespace orvane_lib::app_services
