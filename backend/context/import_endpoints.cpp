/*
 * Holds one process-wide set of import addresses behind a mutex and lets a test run replace two of
 * them through environment variables. Readers receive a copy, so work that has already fetched its
 * addresses is unaffected by a later change. Overrides are checked and gathered in a private copy
 * that is stored only once both variables have passed, so a bad second value also discards a good
 * first one.
 */
#include "backend/context/import_endpoints.hpp"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace orvane_lib::context {

namespace {

std::mutex& endpoints_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a bare reference to the shared object, so callers must hold endpoints_mutex for as
// long as they use it.
ImportEndpoints& current() {
    static ImportEndpoints endpoints;
    return endpoints;
}

bool is_port_digits(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

ImportEndpoints import_endpoints() {
    std::lock_guard lock(endpoints_mutex());
    // The returned copy is made before the lock is released, so a concurrent set cannot be seen
    // half done.
    return current();
}

void set_import_endpoints(ImportEndpoints endpoints) {
    std::lock_guard lock(endpoints_mutex());
    current() = std::move(endpoints);
}

std::expected<std::string, std::string> checked_test_origin(std::string_view value) {
    std::string origin(value);
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    bool secure = false;
    // Views into origin, not value, so origin must stay unmodified from here until it is returned.
    std::string_view rest;
    if (origin.starts_with("https://")) secure = true, rest = std::string_view(origin).substr(8);
    else if (origin.starts_with("http://")) rest = std::string_view(origin).substr(7);
    else return std::unexpected(fmt::format("not an http or https origin: {}", value));
    std::string_view host = rest;
    if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        if (!is_port_digits(rest.substr(colon + 1)))
            return std::unexpected(fmt::format("bad port in origin: {}", value));
        host = rest.substr(0, colon);
    }
    if (host.empty()) return std::unexpected(fmt::format("no host in origin: {}", value));
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-';
        if (!ok) return std::unexpected(fmt::format("not a plain origin: {}", value));
    }
    if (!secure && host != "127.0.0.1" && host != "localhost")
        return std::unexpected(fmt::format("http is accepted only for 127.0.0.1 or localhost: {}", value));
    return origin;
}

std::expected<void, std::string> apply_test_endpoint_overrides() {
    auto endpoints = import_endpoints();
    // An empty variable counts as unset. The temporary string supplies the terminating null that
    // getenv needs.
    if (const char* archive = std::getenv(std::string(kGithubArchiveEnv).c_str()); archive && *archive) {
        auto origin = checked_test_origin(archive);
        if (!origin) return std::unexpected(fmt::format("{}: {}", kGithubArchiveEnv, origin.error()));
        endpoints.github_archive_origin = std::move(*origin);
    }
    if (const char* api = std::getenv(std::string(kVeltramaApiEnv).c_str()); api && *api) {
        auto origin = checked_test_origin(api);
        if (!origin) return std::unexpected(fmt::format("{}: {}", kVeltramaApiEnv, origin.error()));
        endpoints.veltrama_api_base = std::move(*origin);
    }
    set_import_endpoints(std::move(endpoints));
    return {};
}

}  // namespace orvane_lib::context
