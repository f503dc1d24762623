#include "backend/app_services/update/update_endpoints.hpp"

#include <mutex>

#include "backend/context/app_context.hpp"
#include "backend/platform/environment.hpp"

namespace orvane_lib::app_services {
namespace {

// The maker's web host and download host, one comma between them: the hosts of the web site and
// download origins the page is built with, where the page looks for the release document.
constexpr std::string_view kTrustedUpdateHosts = "quillmere.app,download.quillmere.app";

std::vector<std::string> split_hosts(std::string_view text) {
    std::vector<std::string> hosts;
    std::size_t start = 0;
    for (;;) {
        auto comma = text.find(',', start);
        hosts.emplace_back(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return hosts;
        start = comma + 1;
    }
}

std::mutex& endpoints_mutex() {
    static std::mutex m;
    return m;
}

UpdateEndpoints& endpoints() {
    static UpdateEndpoints e = default_update_endpoints();
    return e;
}

}  // namespace

UpdateEndpoints default_update_endpoints() {
    return {split_hosts(kTrustedUpdateHosts), std::string(context::kUpdaterPublicKey), std::nullopt};
}

UpdateEndpoints current_update_endpoints() {
    std::lock_guard lock(endpoints_mutex());
    return endpoints();
}

void set_update_endpoints(UpdateEndpoints value) {
    std::lock_guard lock(endpoints_mutex());
    endpoints() = std::move(value);
}

void apply_update_endpoint_overrides_from_environment() {
    auto value = current_update_endpoints();
    if (auto hosts = platform::environment_value("QUILLMERE_TEST_UPDATE_HOSTS"))
        value.trusted_hosts = split_hosts(*hosts);
    if (auto key = platform::environment_value("QUILLMERE_TEST_UPDATE_PUBKEY")) value.public_key = *key;
    if (auto ca = platform::environment_value("QUILLMERE_TEST_CA_FILE")) value.ca_file = *ca;
    set_update_endpoints(std::move(value));
}

}  // namespace orvane_lib::app_services
