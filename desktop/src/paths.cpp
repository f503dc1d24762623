/*
 * Works out per-user data and log directories from the environment. The base is an XDG variable or
 * a folder under the home directory, with the identifier appended; an unknown home is passed on as
 * the error. Paths are only computed here, not created.
 */
#include "desktop/paths.hpp"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

namespace desktop::paths {
namespace {

// XDG variables count only when they hold an absolute path.
std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return std::filesystem::path(v);
    auto home = home_dir();
    if (!home) return home;
    return *home / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> home_dir() {
    // An empty HOME counts as unset; the user database entry for the real user id is tried next.
    if (const char* h = std::getenv("HOME"); h && h[0] != '\0') return std::filesystem::path(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::filesystem::path(pw->pw_dir);
    return std::unexpected(std::string("unknown home directory"));
}

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
    auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (!base) return base;
    return *base / identifier;
}

// With XDG_STATE_HOME unset and HOME=/home/u, "app" gives /home/u/.local/state/app/logs.
std::expected<std::filesystem::path, std::string> app_log_dir(std::string_view identifier) {
    auto base = xdg_dir("XDG_STATE_HOME", ".local/state");
    if (!base) return base;
    return *base / identifier / "logs";
}

}  // namespace desktop::paths
