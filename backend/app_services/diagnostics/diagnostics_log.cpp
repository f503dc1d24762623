/*
 * Adds one event to a log file as a single line of JSON. The process-wide lock is taken first and
 * held to the end, so the size check, the rotation and the append act as one step among threads.
 * Any failure returns a message for the step that failed, and the event is not retried.
 */
#include "backend/app_services/diagnostics/diagnostics_log.hpp"

#include "backend/paths/app_data_dir.hpp"
#include "backend/platform/append_file.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/records/json/writer.hpp"
#include "backend/text/try.hpp"
#include "desktop/poisonable_mutex.hpp"

namespace orvane_lib::app_services {
namespace {

namespace fs = platform::fs;

// Built on first call, which the language makes thread-safe; the int carries no data.
desktop::PoisonableMutex<int>& append_lock() {
    static desktop::PoisonableMutex<int> lock;
    return lock;
}

// "errors.jsonl" -> "errors.jsonl.1": the extension "jsonl" becomes "jsonl.1".
std::string rotated_name(std::string_view file_name) { return std::string(file_name) + ".1"; }

}  // namespace

std::expected<std::filesystem::path, std::string> create_diagnostics_dir() {
    TRY_ASSIGN(data_dir, paths::resolve_app_data_dir());
    auto dir = data_dir / "diagnostics";
    if (auto made = fs::create_directories(dir); !made)
        return std::unexpected("创建诊断目录失败: " + platform::os_error_text(made.error()));
    return dir;
}

std::expected<void, std::string> append_diagnostics_event(std::string_view file_name,
                                                          const records::json::Value& event) {
    auto guard = append_lock().lock();
    if (!guard) return std::unexpected(std::string(kEventLogLockPoisoned));
    TRY_ASSIGN(dir, create_diagnostics_dir());
    const auto target = dir / std::string(file_name);
    // A failed status, as for a file not yet created, skips rotation. The size is taken before the
    // append, so a file of 1048575 bytes still accepts a whole event and rotates on the next call.
    if (auto status = fs::status_followed(target); status && status->size >= kEventLogRotateBytes) {
        const auto rotated = dir / rotated_name(file_name);
        (void)fs::remove_entry(rotated);
        // Returning here leaves the new event unwritten.
        if (auto moved = fs::rename_replace(target, rotated); !moved)
            return std::unexpected("轮转诊断日志失败: " + platform::os_error_text(moved.error()));
    }
    records::json::Writer writer;
    writer.value(event);
    std::string line = writer.take();
    line.push_back('\n');
    if (auto appended = platform::append_to_file(target, line); !appended) {
        const char* prefix = appended.error().stage == platform::AppendError::Stage::Open ? "打开诊断日志失败: "
                                                                                          : "写入诊断日志失败: ";
        return std::unexpected(prefix + appended.error().text);
    }
    return {};
}

}  // namespace orvane_lib::app_services
