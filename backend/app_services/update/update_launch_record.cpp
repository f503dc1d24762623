/*
 * Builds a recording launcher from two variables, read through the function passed in rather than
 * from the process environment directly.
 */
#include "backend/app_services/update/update_launch_record.hpp"

namespace orvane_lib::app_services {

std::shared_ptr<UpdateLauncher> recording_update_launcher(const LauncherEnvironment& environment) {
    auto record = environment(kLaunchRecordVariable);
    if (!record || !record->starts_with('/')) return nullptr;
    // An empty value counts as not set.
    auto fail = environment(kLaunchFailVariable);
    return std::make_shared<RecordingUpdateLauncher>(*record, fail.has_value() && !fail->empty());
}

}  // namespace orvane_lib::app_services
