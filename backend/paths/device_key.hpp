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

// What the key is made of: the installation identifier of the device file (canonical UUID) and the
// machine identity.
struct DeviceIdentity {
    std::string installation_id;
    std::string machine;
};

// Reads the device file, creating it on first use, and the machine identity.
std::expected<DeviceIdentity, std::string> load_device_identity(
    const std::filesystem::path& app_data_dir, const MachineIdentityReader& machine = read_machine_identity);
// "v2:" + 64 lower-case hexadecimal digits.
std::string device_key_of(const DeviceIdentity& identity);

// load_device_identity, then device_key_of.
std::expected<std::string, std::string> load_device_key(const std::filesystem::path& app_data_dir,
                                                        const MachineIdentityReader& machine = read_machine_identity);

}  // namespace orvane_lib::paths
