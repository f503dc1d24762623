// Installing a verified update package on Linux: an AppImage replaces the running AppImage file; a
// zip is opened for the first AppImage it holds. A copy installed from a .deb belongs to the
// system's package manager and is never replaced by the program (the page offers the download
// instead). What touches the system goes through UpdateLauncher, so tests can stand in for it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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
