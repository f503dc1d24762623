// The device key: a stable text naming this installation on this machine, built from a random
// installation identifier kept in `.orvane-device` and the machine's identity.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace orvane_lib::paths {

inline constexpr const char* kDeviceFileName = ".orvane-device";

// "linux:" + the machine identifier as a canonical UUID, or the error text of the step that failed.
using MachineIdentityReader = std::function<std::expected<std::string, std::string>()>;

// Reads /etc/machine-id (or /var/lib/dbus/machine-id).
std::expected<std::string, std::string> read_machine_identity();
// Parses a machine identifier text into the machine identity.
std::expected<std::string, std::string> machine_identity_from(std::string_view machine_id);

// "v2:" + 64 lower-case hexadecimal digits; creates the device file on first use.
std::expected<std::string, std::string> load_device_key(const std::filesystem::path& app_data_dir,
                                                        const MachineIdentityReader& machine = read_machine_identity);

}  // namespace orvane_lib::paths
