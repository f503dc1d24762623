#include "backend/context/page_setup.hpp"

#include <algorithm>
#include <cctype>

#include "backend/platform/environment.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::context {
namespace {

bool is_host_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-'; }

bool is_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return false;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const int value = std::stoi(std::string(digits));
    return value >= 1 && value <= 65535;
}

}  // namespace

std::optional<std::string> stand_in_origin(std::string_view text) {
    if (text.ends_with('/')) text.remove_suffix(1);
    bool secure = false;
    std::string_view rest;
    if (text.starts_with("https://")) {
        secure = true;
        rest = text.substr(8);
    } else if (text.starts_with("http://")) {
        rest = text.substr(7);
    } else {
        return std::nullopt;
    }
    std::string_view host = rest;
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        if (!is_port(rest.substr(colon + 1))) return std::nullopt;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_character)) return std::nullopt;
    if (!secure && host != "127.0.0.1" && host != "localhost") return std::nullopt;
    return std::string(text);
}

PageSetup page_setup(bool automation, const EnvironmentLookup& environment) {
    if (!automation) return {configured_policy(), std::nullopt};
    PageSetup setup{development_policy(), std::string(kAutomationCloudOrigin)};
    if (auto requested = environment(kCloudOriginOverrideVariable)) {
        if (auto origin = stand_in_origin(*requested)) {
            setup.cloud_origin = std::move(*origin);
        } else {
            desktop::log::target("orvane_lib::context")
                ->warn("{} is not a usable cloud origin; keeping {}", kCloudOriginOverrideVariable,
                       kAutomationCloudOrigin);
        }
    }
    auto& connect = setup.policy["connect-src"];
    if (std::find(connect.begin(), connect.end(), *setup.cloud_origin) == connect.end())
        connect.push_back(*setup.cloud_origin);
    return setup;
}

PageSetup page_setup(bool automation) { return page_setup(automation, platform::environment_value); }

}  // namespace orvane_lib::context
