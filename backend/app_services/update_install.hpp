// Installing a verified update package on Linux: an AppImage replaces the running AppImage file;
// a .deb is installed through `pkexec dpkg -i`; a zip is opened for the first AppImage or .deb it
// holds. What touches the system goes through UpdateLauncher, so tests can record it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_lib::app_services {

enum class PackageFormat { AppImage, Deb, Zip, Unknown };

// By the first bytes: ELF, "!<arch>\n" whose first member is "debian-binary", "PK".
PackageFormat package_format(std::string_view head);

class UpdateLauncher {
public:
    virtual ~UpdateLauncher() = default;
    // The AppImage file this process was started from ($APPIMAGE), if any.
    virtual std::optional<std::filesystem::path> running_appimage() const;
    // Runs the program and waits for it; its exit status (none when a signal ended it).
    virtual std::expected<std::optional<int>, std::string> run_and_wait(const std::vector<std::string>& argv);
};

// The launcher the install command uses; tests put a recorder in its place.
struct UpdateLauncherState {
    std::mutex mutex;
    std::shared_ptr<UpdateLauncher> launcher = std::make_shared<UpdateLauncher>();
};

// Installs the verified package file for a build of the given packaging kind ("appimage",
// "deb", or none for an unpackaged build). The error is the installer's text; the caller adds
// its prefix and restarts the application after success.
std::expected<void, std::string> install_update_package(const std::filesystem::path& package,
                                                        const std::optional<std::string>& build_kind,
                                                        UpdateLauncher& launcher);

}  // namespace orvane_lib::app_services
