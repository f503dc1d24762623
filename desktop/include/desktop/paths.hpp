// Per-user folders of the application by the XDG base directory rules.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::paths {

// $HOME, or the password database entry of the user when HOME is unset.
std::expected<std::filesystem::path, std::string> home_dir();
// $XDG_DATA_HOME/<identifier>, default ~/.local/share/<identifier>.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);
// $XDG_STATE_HOME/<identifier>/logs, default ~/.local/state/<identifier>/logs.
std::expected<std::filesystem::path, std::string> app_log_dir(std::string_view identifier);

}  // namespace desktop::paths
