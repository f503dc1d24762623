/*
 * Chooses the policy, cloud origin and update source that pages start with. Outside automation the
 * answer is fixed by the build; under automation, environment texts may replace the defaults after
 * strict parsing. An unusable text is logged and the default stays, so a bad variable does not
 * stop the start. The cloud origin has to be settled before connect-src is completed, because the
 * browser blocks requests to an origin missing from that list.
 */
#include "backend/context/page_setup.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "backend/platform/environment.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::context {
namespace {

// The cast matters because isalnum is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
bool is_host_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-'; }

bool is_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return false;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // At most five digits reach this point, so stoi cannot throw; the range test then refuses "0"
    // and "70000".
    const int value = std::stoi(std::string(digits));
    return value >= 1 && value <= 65535;
}

// Host names compare without regard to case, as URL parsers lower-case them.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// What may follow the host in an address handed to the page: printable ASCII without white space,
// quotes, angle brackets or back slashes.
bool is_plain_address_character(char c) {
    return c > ' ' && c < 0x7f && c != '"' && c != '\'' && c != '<' && c != '>' && c != '\\' && c != '`';
}

std::optional<std::vector<std::string>> host_list(std::string_view text) {
    std::vector<std::string> hosts;
    while (true) {
        const auto comma = text.find(',');
        // When no comma is left, find returns npos and substr takes the whole remainder as the
        // last entry. " A.example, ,b.example" becomes "a.example" and "b.example".
        const auto entry = trimmed(text.substr(0, comma));
        if (!entry.empty()) {
            // One malformed entry rejects the whole list rather than being dropped, so a typo does
            // not quietly shorten the set of hosts.
            if (!std::all_of(entry.begin(), entry.end(), is_host_character)) return std::nullopt;
            hosts.push_back(lowered(entry));
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (hosts.empty()) return std::nullopt;
    return hosts;
}

}  // namespace

std::optional<UpdateSource> update_source_override(std::string_view release_document_url,
                                                   std::string_view trusted_hosts) {
    auto hosts = host_list(trusted_hosts);
    if (!hosts || !release_document_url.starts_with("https://")) return std::nullopt;
    const auto rest = release_document_url.substr(8);
    // Runs over the whole remainder before it is split. URL parsers treat a back slash in an https
    // address like "/", so letting one through could make the page see a different host from the
    // one checked here.
    if (!std::all_of(rest.begin(), rest.end(), is_plain_address_character)) return std::nullopt;
    // "dl.example:8443/a.json" yields "dl.example:8443"; an address without a path, query or
    // fragment is authority to its end.
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    auto host = authority;
    // Splits at the first colon, so any further colon falls into the port text and fails there;
    // bracketed IPv6 hosts are refused this way.
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        if (!is_port(authority.substr(colon + 1))) return std::nullopt;
    }
    const std::string name = lowered(host);
    // The match is exact: listing "a.example" does not admit "x.a.example".
    if (name.empty() || std::find(hosts->begin(), hosts->end(), name) == hosts->end()) return std::nullopt;
    std::string joined;
    for (const auto& h : *hosts) joined += (joined.empty() ? "" : ",") + h;
    return UpdateSource{std::string(release_document_url), std::move(joined)};
}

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
    if (!automation) return {configured_policy(), std::nullopt, std::nullopt};
    // The policy is a copy of the shared development policy, so the connect-src addition below
    // stays within this setup.
    PageSetup setup{development_policy(), std::string(kAutomationCloudOrigin), std::nullopt};
    if (auto requested = environment(kCloudOriginOverrideVariable)) {
        if (auto origin = stand_in_origin(*requested)) {
            setup.cloud_origin = std::move(*origin);
        } else {
            desktop::log::target("orvane_lib::context")
                ->warn("{} is not a usable cloud origin; keeping {}", kCloudOriginOverrideVariable,
                       kAutomationCloudOrigin);
        }
    }
    if (auto url = environment(kReleaseDocumentOverrideVariable)) {
        // An unset host variable becomes an empty list, which is refused, so both variables are
        // needed for an override. The host variable on its own is not even read.
        setup.update_source = update_source_override(*url, environment(kUpdateHostsOverrideVariable).value_or(""));
        if (!setup.update_source)
            desktop::log::target("orvane_lib::context")
                ->warn("{} is not an https address on one of {}; keeping the built-in update source",
                       kReleaseDocumentOverrideVariable, kUpdateHostsOverrideVariable);
    }
    auto& connect = setup.policy["connect-src"];
    if (std::find(connect.begin(), connect.end(), *setup.cloud_origin) == connect.end())
        connect.push_back(*setup.cloud_origin);
    return setup;
}

PageSetup page_setup(bool automation) { return page_setup(automation, platform::environment_value); }

}  // namespace orvane_lib::context
