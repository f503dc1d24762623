// The managed states that commands take by key. Each is registered once: ScanWatcherState and
// CaptureState by the builder, the others by the set-up hook once the database is open.
#pragma once

#include <filesystem>
#include <string>

namespace orvane_lib::commands {

// The library root folder (argument key `libraryRoot`).
struct LibraryRoot {
    std::filesystem::path path;
};

// The device key text (argument key `deviceKey`): "v2:" and 64 hexadecimal digits.
struct DeviceKey {
    std::string value;
};

}  // namespace orvane_lib::commands
