#include "backend/paths/device_key.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "backend/platform/file_write.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::paths {
namespace {

// Fixed for every build: changing it would give every installation a new key.
constexpr std::string_view kDomainLabel = "orvane.device-key.v2.domain";
static_assert(kDomainLabel.size() == 27);

struct FileRead {
    enum class Status { Ok, Missing, Failed } status;
    std::string content;
    std::string error;
};

FileRead read_text_file(const std::filesystem::path& path) {
    auto content = platform::fs::read_file(path);
    if (!content) {
        if (content.error().value() == ENOENT) return {FileRead::Status::Missing, {}, {}};
        return {FileRead::Status::Failed, {}, platform::os_error_text(content.error())};
    }
    if (text::to_valid_utf8(*content) != *content)
        return {FileRead::Status::Failed, {}, "stream did not contain valid UTF-8"};
    return {FileRead::Status::Ok, std::move(*content), {}};
}

// The temporary files of creations that stopped before their rename ("." + the file's name + "." +
// a UUID + ".tmp"). Only called once the device file stands: a creation still running then fails its
// rename and reads the file that stands.
void remove_stopped_creations(const std::filesystem::path& app_data_dir) {
    const std::string prefix = fmt::format(".{}.", kDeviceFileName);
    auto listing = platform::fs::list_dir(app_data_dir);
    if (!listing) return;
    for (const auto& entry : listing->entries)
        if (entry.type == platform::fs::EntryType::File && entry.name.starts_with(prefix) &&
            entry.name.ends_with(".tmp"))
            (void)platform::fs::remove_entry(app_data_dir / entry.name);
}

}  // namespace

std::expected<std::string, std::string> machine_identity_from(std::string_view machine_id) {
    auto id = platform::parse_uuid(text::trim_white_space(machine_id));
    if (!id) return std::unexpected(std::string("机器身份缺失或无效"));
    return "linux:" + platform::to_canonical(*id);
}

std::expected<std::string, std::string> read_machine_identity() {
    std::string last_error;
    for (const char* candidate : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        auto file = read_text_file(candidate);
        if (file.status == FileRead::Status::Ok) return machine_identity_from(file.content);
        last_error = file.status == FileRead::Status::Missing ? platform::os_error_text(ENOENT) : file.error;
    }
    return std::unexpected("无法读取机器身份: " + last_error);
}

std::expected<DeviceIdentity, std::string> load_device_identity(const std::filesystem::path& app_data_dir,
                                                                const MachineIdentityReader& machine) {
    TRY_ASSIGN(identity, machine());

    auto path = app_data_dir / kDeviceFileName;
    std::string installation_id;
    // A second pass only when another start created the file between our read and our write; a
    // third only when it was deleted again right after.
    for (int pass = 0; installation_id.empty(); ++pass) {
        auto file = read_text_file(path);
        switch (file.status) {
            case FileRead::Status::Ok: {
                auto id = platform::parse_uuid(text::trim_white_space(file.content));
                if (!id) return std::unexpected(std::string("设备标识文件无效"));
                installation_id = platform::to_canonical(*id);
                remove_stopped_creations(app_data_dir);
                break;
            }
            case FileRead::Status::Missing: {
                auto fresh = platform::new_uuid_text();
                const std::string content = fresh + "\n";
                auto created = platform::create_file_contents(
                    path, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
                if (!created) {
                    // Another start may have created the file meanwhile and removed this start's
                    // temporary file with the stopped ones: the file it made is the one to read.
                    if (pass < 2 && read_text_file(path).status == FileRead::Status::Ok) break;
                    return std::unexpected("无法写入设备标识: " + created.error());
                }
                if (*created) installation_id = std::move(fresh);
                else if (pass == 2) return std::unexpected("无法写入设备标识: " + platform::os_error_text(EEXIST));
                break;
            }
            case FileRead::Status::Failed: return std::unexpected("无法读取设备标识: " + file.error);
        }
    }

    return DeviceIdentity{std::move(installation_id), std::move(identity)};
}

std::string device_key_of(const DeviceIdentity& identity) {
    std::string material;
    material.append(kDomainLabel);
    material.push_back('\0');
    material.append(identity.installation_id);
    material.push_back('\0');
    material.append(identity.machine);
    return "v2:" + platform::sha256_hex(material);
}

std::expected<std::string, std::string> load_device_key(const std::filesystem::path& app_data_dir,
                                                        const MachineIdentityReader& machine) {
    TRY_ASSIGN(identity, load_device_identity(app_data_dir, machine));
    return device_key_of(identity);
}

}  // namespace orvane_lib::paths
