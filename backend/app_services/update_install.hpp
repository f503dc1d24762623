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
    // `packaging_kind`: how this copy was installed ("appimage", "deb"), none when unpackaged.
    explicit UpdateLauncher(std::optional<std::string> packaging_kind) : kind_(std::move(packaging_kind)) {}
    virtual ~UpdateLauncher() = default;
    const std::optional<std::string>& packaging_kind() const { return kind_; }
    // The AppImage file this process was started from ($APPIMAGE), if any.
    virtual std::optional<std::filesystem::path> running_appimage() const;
    // Runs the program and waits for it; its exit status (none when a signal ended it).
    virtual std::expected<std::optional<int>, std::string> run_and_wait(const std::vector<std::string>& argv);

private:
    std::optional<std::string> kind_;
};

// The launcher the update commands use; tests put a recorder in its place.
struct UpdateLauncherState {
    std::mutex mutex;
    std::shared_ptr<UpdateLauncher> launcher;
};

// Installs the verified package file as the launcher's packaging kind allows. The error is the
// installer's text; the caller adds its prefix and restarts the application after success.
std::expected<void, std::string> install_update_package(const std::filesystem::path& package, UpdateLauncher& launcher);

}  // namespace orvane_lib::app_services
