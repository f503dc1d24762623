/*
 * Replaces running an installer with writing its command line to a file, and builds that launcher
 * from two environment values.
 */
#include "backend/app_services/update_launch_record.hpp"

#include <cstdint>
#include <span>

#include "backend/platform/file_write.hpp"
#include "backend/records/json/writer.hpp"

namespace orvane_lib::app_services {

std::expected<std::optional<int>, std::string> RecordingUpdateLauncher::run_and_wait(
    const std::vector<std::string>& argv) {
    // Fails before the file is touched, so a simulated start failure leaves no new record.
    if (fail_) return std::unexpected("failed to start " + (argv.empty() ? std::string("the installer") : argv[0]));
    records::json::Writer writer;
    writer.begin_array();
    for (const auto& arg : argv) writer.string(arg);
    writer.end_array();
    const std::string text = writer.take() + "\n";
    auto written = platform::replace_file_contents(
        record_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) return std::unexpected("cannot write the launch record: " + written.error());
    // Zero is the conventional exit status for success, so the caller proceeds as after a real
    // installation.
    return std::optional<int>(0);
}

std::shared_ptr<UpdateLauncher> recording_update_launcher(const LauncherEnvironment& environment) {
    auto record = environment(kLaunchRecordVariable);
    if (!record || !record->starts_with('/')) return nullptr;
    auto fail = environment(kLaunchFailVariable);
    // An empty value counts as unset, but any other text, even "0", turns the failure on.
    return std::make_shared<RecordingUpdateLauncher>(*record, fail.has_value() && !fail->empty());
}

}  // namespace orvane_lib::app_services
