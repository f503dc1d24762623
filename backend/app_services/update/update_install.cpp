/*
 * Decides whether this copy may replace itself and puts the new AppImage over the running file.
 * install_update_package checks the launcher's packaging kind before it opens the package, then
 * judges the format by the leading bytes and not by the file name. An AppImage goes straight to
 * install_appimage; a zip is unpacked into a new folder beside the package, and the extracted file
 * must pass the same format check first.
 */
#include "backend/app_services/update/update_install.hpp"

#include <fstream>

#include "backend/platform/environment.hpp"
#include "backend/platform/file_install.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/platform/zip_extract.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::app_services {
namespace {

namespace fs = platform::fs;

// A file shorter than 80 bytes gives a shorter head, and an empty one an empty head, which
// package_format calls Unknown. The longest test there needs 21 bytes: 8 for "!<arch>\n" and 13
// for "debian-binary".
std::expected<std::string, std::string> read_head(const std::filesystem::path& package) {
    std::ifstream in(package, std::ios::binary);
    if (!in) return std::unexpected(std::string("cannot read the update package"));
    std::string head(80, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

// The match is case-sensitive and looks at the end of the whole member path, so folders inside the
// zip don't matter.
bool is_wanted_zip_member(std::string_view name) { return name.ends_with(".AppImage"); }

// The member's last path component with anything but letters, digits, ".", "-" and "_" replaced,
// never a dot name: the extracted file stays inside its own temporary folder.
std::string sanitised_name(std::string_view member) {
    // Both slash kinds count as separators: "../x y.AppImage" becomes "x_y.AppImage".
    if (auto slash = member.find_last_of("/\\"); slash != std::string_view::npos) member.remove_prefix(slash + 1);
    std::string name;
    for (char c : member) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        name.push_back(plain ? c : '_');
    }
    // ".." becomes "package..", an ordinary file name, and an empty name becomes "package".
    if (name.empty() || name.front() == '.') name.insert(0, "package");
    return name;
}

// Mode 0755 lets the replacement be started like the file it replaces.
std::expected<void, std::string> install_appimage(const std::filesystem::path& file, UpdateLauncher& launcher) {
    auto running = launcher.running_appimage();
    if (!running) return std::unexpected(std::string("this copy was not started from an AppImage"));
    return platform::install_file_over(file, *running, 0755);
}

}  // namespace

PackageFormat package_format(std::string_view head) {
    // The literal is split because "E" is a hexadecimal digit and would otherwise be read as part
    // of the \x escape.
    if (head.starts_with("\x7f"
                         "ELF"))
        return PackageFormat::AppImage;
    // The first test also guarantees the 8 characters that substr(8) needs; on a shorter head
    // substr would throw.
    if (head.starts_with("!<arch>\n") && head.substr(8).starts_with("debian-binary")) return PackageFormat::Deb;
    if (head.starts_with("PK")) return PackageFormat::Zip;
    return PackageFormat::Unknown;
}

std::optional<std::filesystem::path> UpdateLauncher::running_appimage() const {
    // A relative path is refused, since its meaning would depend on the current folder.
    auto path = platform::environment_value("APPIMAGE");
    if (!path || !path->starts_with('/')) return std::nullopt;
    return std::filesystem::path(*path);
}

std::expected<void, std::string> install_update_package(const std::filesystem::path& package,
                                                        UpdateLauncher& launcher) {
    const auto& build_kind = launcher.packaging_kind();
    // An absent kind equals neither text, so an unpackaged copy passes this test and is stopped by
    // the next one.
    if (build_kind == "deb")
        return std::unexpected(
            std::string("this copy is managed by the system's package manager; install the new version's package"));
    if (build_kind != "appimage")
        return std::unexpected(std::string("this build was not installed from a package; install the update by hand"));
    TRY_ASSIGN(head, read_head(package));
    const auto format = package_format(head);
    if (format == PackageFormat::AppImage) return install_appimage(package, launcher);
    // A .deb ends here as well, although package_format recognises it.
    if (format != PackageFormat::Zip) return std::unexpected(std::string("invalid updater binary format"));

    // The fresh UUID keeps the folder apart from one left behind by an earlier attempt.
    auto folder = package.parent_path() / (".unpacked-" + platform::new_uuid_text());
    if (auto made = fs::create_directories(folder); !made)
        return std::unexpected(std::string("cannot create a folder to unpack the update"));
    auto extracted = platform::extract_first_zip_entry(
        package, is_wanted_zip_member, [&](std::string_view member) { return folder / sanitised_name(member); });
    // Outcomes are collected here instead of returned at once, so that the folder is removed after
    // a failure too.
    std::expected<void, std::string> result;
    if (!extracted) result = std::unexpected(extracted.error());
    else if (!*extracted)
        result = std::unexpected(std::string("binary for the current target not found in the archive"));
    else {
        // Rebuilds the path chosen during extraction, which works because sanitised_name gives the
        // same result for the same member name.
        const auto file = folder / sanitised_name(**extracted);
        auto inner = read_head(file);
        if (!inner || package_format(*inner) != PackageFormat::AppImage)
            result = std::unexpected(std::string("invalid updater binary format"));
        else result = install_appimage(file, launcher);
    }
    (void)fs::remove_all_no_follow(folder);
    return result;
}

}  // namespace orvane_lib::app_services
