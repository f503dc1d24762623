// The end-to-end suite's stand-in for the package installer. Under automation, when
// QUILLMERE_TEST_UPDATE_LAUNCH_RECORD names a file, the update install writes the command it would
// have run there instead of running it; QUILLMERE_TEST_UPDATE_LAUNCH_FAIL makes it fail to start
// instead, so the page's failure path can be shown. A normal start never builds one.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app_services/update_install.hpp"

namespace orvane_lib::app_services {

inline constexpr std::string_view kLaunchRecordVariable = "QUILLMERE_TEST_UPDATE_LAUNCH_RECORD";
inline constexpr std::string_view kLaunchFailVariable = "QUILLMERE_TEST_UPDATE_LAUNCH_FAIL";

class RecordingUpdateLauncher : public UpdateLauncher {
public:
    // It stands in for a .deb installation, the packaging whose install starts a program.
    RecordingUpdateLauncher(std::filesystem::path record, bool fail_to_start)
        : UpdateLauncher(std::string("deb")), record_(std::move(record)), fail_(fail_to_start) {}
    std::optional<std::filesystem::path> running_appimage() const override { return std::nullopt; }
    // Writes the argument vector as a JSON array of texts, whole or not at all; exit status 0.
    std::expected<std::optional<int>, std::string> run_and_wait(const std::vector<std::string>& argv) override;

private:
    std::filesystem::path record_;
    bool fail_;
};

using LauncherEnvironment = std::function<std::optional<std::string>(std::string_view)>;

// The recording launcher the environment asks for, or none (no record file named, or a relative
// one). Only the automation mode of the program calls this.
std::shared_ptr<UpdateLauncher> recording_update_launcher(const LauncherEnvironment& environment);

}  // namespace orvane_lib::app_services
