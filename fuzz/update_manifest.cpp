// The update manifest reader on arbitrary bytes: never crashes, and what it accepts has a version
// that reads back as the same order, a publication time in the shown form, and for every
// packaging kind either a package or a reason.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/app_services/update/update_manifest.hpp"
#include "fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace services = orvane_lib::app_services;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = services::parse_update_manifest(text);
    if (!manifest) {
        fuzz::check(!manifest.error().empty(), "a refused manifest has no reason", text);
        return 0;
    }
    auto again = services::parse_semver(manifest->version);
    fuzz::check(again && services::compare_semver(*again, manifest->semver) == 0,
                "an accepted version does not read back as itself", text);
    if (manifest->pub_date) fuzz::check(manifest->pub_date->size() >= 27, "a shown time is too short", text);
    for (const char* kind : {"deb", "appimage"}) {
        auto package = services::select_platform_package(*manifest, std::string(kind));
        fuzz::check(package.has_value() || !package.error().empty(), "a missing platform has no reason", text);
    }
    return 0;
}
