// A fresh temporary folder used as HOME and XDG base folders for the duration of a test, so that
// nothing reads or writes the real home folder.
#pragma once

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// Points HOME and four XDG variables at a folder made for one test and puts the former values back
// at the end. The constructor clears and creates the folder, then passes each variable through
// set, which remembers the old value before replacing it. The destructor restores from that record
// and deletes the folder. The environment belongs to the whole process, so two overlapping objects
// would disturb each other.
class TempHome {
public:
    TempHome() {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs running side by side apart; "x" stands in when no
        // test is running.
        root_ = std::filesystem::temp_directory_path() /
                ("quillmere-test-" + std::to_string(::getpid()) + "-" + (info ? info->name() : "x"));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "home");
        set("HOME", root_ / "home");
        set("XDG_DATA_HOME", root_ / "data");
        set("XDG_CONFIG_HOME", root_ / "config");
        set("XDG_CACHE_HOME", root_ / "cache");
        set("XDG_STATE_HOME", root_ / "state");
    }
    ~TempHome() {
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        // With an error code a failed cleanup is ignored instead of throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path app_data() const { return root_ / "data" / "com.orvane.desktop"; }

    void set(const std::string& name, const std::filesystem::path& value) {
        // Saved on the first change only; a second set would otherwise record the test's own value
        // as the former one. An empty optional means the variable was unset, which differs from
        // set but empty.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testsupport
