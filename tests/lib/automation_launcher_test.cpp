// The update installer's recording stand-in is built only for an automated run, whatever the
// environment asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "backend/app_services/update/update_launch_record.hpp"
#include "backend/lib/builder.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace services = orvane_lib::app_services;

// Starts a headless host from make_builder with the given automation flag and tells by a cast
// whether the launcher in its state is the recording one, reading the pointer under the state's
// mutex. The test names a record file in the environment and tries both flags.
bool records_launches(bool automation) {
    desktop::HeadlessHost host;
    EXPECT_TRUE(host.start(orvane_lib::lib::make_builder({}, automation)));
    auto state = host.app().try_state<services::UpdateLauncherState>();
    std::lock_guard lock(state->mutex);
    return std::dynamic_pointer_cast<services::RecordingUpdateLauncher>(state->launcher) != nullptr;
}

TEST(AutomationLauncher, TheRecorderNamedByTheEnvironmentExistsOnlyUnderAutomation) {
    desktop::log::init({.directory = {}, .console = false});
    testsupport::TempHome home;
    const auto record = (home.root() / "launch.json").string();
    ::setenv(std::string(services::kLaunchRecordVariable).c_str(), record.c_str(), 1);
    const bool normal = records_launches(false);
    const bool automated = records_launches(true);
    ::unsetenv(std::string(services::kLaunchRecordVariable).c_str());
    EXPECT_FALSE(normal);
    EXPECT_TRUE(automated);
    // With the variable gone the flag alone does not bring the recorder, so both conditions are
    // needed.
    EXPECT_FALSE(records_launches(true));
}

}  // namespace
