// The end-to-end suite's stand-in for the AppImage an installed copy runs from. Under automation,
// when QUILLMERE_TEST_UPDATE_LAUNCH_RECORD names a file, the update install puts the package in
// place of that file as it would replace the running AppImage; QUILLMERE_TEST_UPDATE_LAUNCH_FAIL
// makes the install fail instead (as in a copy not started from its AppImage), so the page's
// failure path can be shown. A normal start never builds one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/app_services/update/update_install.hpp"

namespace orvane_lib::app_services {

inline constexpr std::string_view kLaunchRecordVariable = "QUILLMERE_TEST_UPDATE_LAUNCH_RECORD";
inline constexpr std::string_view kLaunchFailVariable = "QUILLMERE_TEST_UPDATE_LAUNCH_FAIL";

class RecordingUpdateLauncher : public UpdateLauncher {
public:
    RecordingUpdateLauncher(std::filesystem::path record, bool fail)
        : UpdateLauncher(std::string("appimage")), record_(std::move(record)), fail_(fail) {}
    std::optional<std::filesystem::path> running_appimage() const override {
        return fail_ ? std::nullopt : std::optional(record_);
    }

private:
    std::filesystem::path record_;
    bool fail_;
};

using LauncherEnvironment = std::function<std::optional<std::string>(std::string_view)>;

// The recording launcher the environment asks for, or none (no record file named, or a relative
// one). Only the automation mode of the program calls this.
std::shared_ptr<UpdateLauncher> recording_update_launcher(const LauncherEnvironment& environment);

}  // namespace orvane_lib::app_services
