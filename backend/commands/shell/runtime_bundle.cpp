#include "backend/commands/shell/runtime_bundle.hpp"

#include <cstring>
#include <string_view>

namespace orvane_lib::commands::shell {
namespace {

// A fixed-length marker that a packaging tool overwrites in the built program: the tag, then the
// package type padded with NUL bytes. An unpackaged build keeps it empty.
extern "C" {
__attribute__((used)) volatile char quillmere_installer_marker[48] = "QUILLMERE-INSTALLER-KIND:";
}

constexpr std::string_view kMarkerTag = "QUILLMERE-INSTALLER-KIND:";

}  // namespace

records::InstallationKind runtime_bundle_info() {
    char copy[sizeof quillmere_installer_marker];
    for (std::size_t i = 0; i < sizeof copy; ++i) copy[i] = quillmere_installer_marker[i];
    std::string_view marker(copy, sizeof copy);
    records::InstallationKind kind;
    kind.legacy_bundle = false;
    if (marker.starts_with(kMarkerTag)) {
        auto value = marker.substr(kMarkerTag.size());
        value = value.substr(0, value.find('\0'));
        if (value == "msi" || value == "nsis" || value == "appimage" || value == "deb")
            kind.installer = std::string(value);
    }
    return kind;
}

}  // namespace orvane_lib::commands::shell
