/*
 * Builds the application context from compiled-in constants. generate_app_context first checks the
 * version, the development address, the access lists and the start page, and leaves with an error
 * text at the first that fails, so no partly filled context is returned. It then copies the
 * constants, window list, policies and icon into the context by value, but refers to the asset
 * table and access control by pointer. The small parsers above it serve those checks, and
 * parse_number handles both version parts and the port.
 */
#include "backend/context/app_context.hpp"

#include <charconv>

#include "backend/context/window_icon.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::context {
namespace {

// Accepts plain decimal digits only. "0" passes but "01" does not, and a value too large for 64
// bits comes back as nullopt through ec.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit without an error, so "4x" would read as 4 if the end
    // pointer were not compared.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool identifiers_ok(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    // The <= matters for a trailing dot: with "a." start becomes 2, equal to the size, and one
    // more pass finds the empty last part and rejects it. For "rc.1" start ends at 5, past the
    // size of 4.
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        auto part = text.substr(start, end - start);
        if (part.empty()) return false;
        for (char c : part)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
        start = end + 1;
    }
    return true;
}

std::expected<void, std::string> check_dev_url(std::string_view url) {
    auto bad = [&] { return std::unexpected("invalid development server address: " + std::string(url)); };
    std::string_view rest;
    if (url.starts_with("http://")) rest = url.substr(7);
    else if (url.starts_with("https://")) rest = url.substr(8);
    else return bad();
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    auto colon = authority.rfind(':');
    auto host = authority.substr(0, colon);
    if (host.empty()) return bad();
    if (colon != std::string_view::npos) {
        // A colon with nothing after it is rejected too, since parse_number refuses empty text.
        auto port = parse_number(authority.substr(colon + 1));
        if (!port || *port == 0 || *port > 65535) return bad();
    }
    return {};
}

}  // namespace

std::string SemanticVersion::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build.empty()) out += "+" + build;
    return out;
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    auto bad = [&] { return std::unexpected("invalid semantic version: " + std::string(text)); };
    SemanticVersion version;
    std::string_view core = text;
    // The build part is cut off before looking for '-', because it may itself contain dashes: in
    // "1.0.0+a-b" the dash belongs to the build, not to a pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (!identifiers_ok(version.build)) return bad();
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (!identifiers_ok(version.pre_release)) return bad();
        core = core.substr(0, dash);
    }
    auto first = core.find('.');
    auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos) return bad();
    auto major = parse_number(core.substr(0, first));
    auto minor = parse_number(core.substr(first + 1, second - first - 1));
    auto patch = parse_number(core.substr(second + 1));
    if (!major || !minor || !patch) return bad();
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

// Fixed by the preprocessor when this source is compiled. The result ends up in
// AppContext::development, which also selects the policy that AppContext::policy returns.
bool is_development_build() {
#ifdef QUILLMERE_DEV_SERVER
    return true;
#else
    return false;
#endif
}

// Both windows load the same page and start hidden, so neither appears until other code shows it.
// They are told apart by label, which AppContext::window looks up.
std::vector<WindowDefinition> window_definitions() {
    WindowDefinition main;
    main.label = "main";
    main.title = std::string(kProductName);
    main.url = "index.html";
    main.width = 1160;
    main.height = 760;
    main.min_width = 770;
    main.min_height = 500;
    main.center = false;
    main.visible = false;
    main.resizable = true;
    main.decorations = false;
    main.transparent = true;
    main.shadow = true;
    main.always_on_top = false;

    WindowDefinition quick_import;
    quick_import.label = "quick-import";
    quick_import.title = "采集技能";
    quick_import.url = "index.html";
    quick_import.width = 360;
    quick_import.height = 280;
    // The minimum equals the initial size, matching the fixed size set by resizable = false.
    quick_import.min_width = 360;
    quick_import.min_height = 280;
    quick_import.center = true;
    quick_import.visible = false;
    quick_import.resizable = false;
    quick_import.decorations = false;
    quick_import.transparent = true;
    quick_import.shadow = true;
    quick_import.always_on_top = true;

    return {main, quick_import};
}

nlohmann::json plugin_configuration() {
    // The nested braces become JSON objects because each inner list is a pair starting with a
    // string. The empty list needs json::array(), as bare braces would give null.
    return {{"updater", {{"endpoints", nlohmann::json::array()}, {"pubkey", std::string(kUpdaterPublicKey)}}}};
}

Icon default_window_icon() {
    const EmbeddedImage image = embedded_window_icon();
    // Copies the pixels, so the returned Icon owns its data independently of the embedded image.
    return {image.width, image.height, std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.end())};
}

// Labels are compared exactly, and an unknown one gives null. The pointer refers into this
// context's own config.windows, so it must not outlive that vector or be kept across changes to
// it.
const WindowDefinition* AppContext::window(std::string_view label) const {
    for (const auto& w : config.windows)
        if (w.label == label) return &w;
    return nullptr;
}

std::expected<AppContext, std::string> generate_app_context() {
    TRY_ASSIGN(version, parse_semantic_version(kVersion));
    TRY(check_dev_url(kDevServerUrl));
    // Run only for its error; the resolved value is dropped, and the context later points at
    // AccessControl::compiled() instead.
    TRY(AccessControl::resolve(permission_manifests(), extra_permissions(), enabled_capabilities()));
    const AssetTable& assets = AssetTable::embedded();
    // serve_asset falls back to this page last, so a build without it is refused here. Only the
    // key is looked up; the page is not decompressed.
    if (!assets.contains("/index.html")) return std::unexpected("the embedded front end has no /index.html");

    AppContext context;
    AppConfig& config = context.config;
    config.product_name = std::string(kProductName);
    config.main_binary_name = std::string(kMainBinaryName);
    config.version = std::string(kVersion);
    config.identifier = std::string(kIdentifier);
    config.build = {std::string(kDevServerUrl), std::string(kFrontendDist), std::nullopt, std::nullopt};
    config.windows = window_definitions();
    config.security.csp = production_policy();
    config.security.dev_csp = development_policy();
    // emplace_back constructs each string from the identifier's string_view, a conversion
    // push_back would not do implicitly.
    for (const auto& capability : enabled_capabilities())
        config.security.capabilities.emplace_back(capability.identifier);
    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    config.plugins = plugin_configuration();

    context.package = {std::string(kProductName), version, "Quillmere", "AI Agent Tool unified management platform",
                       "orvane"};
    // The table is a function-local static, so the pointer stays valid when the context is
    // returned, moved or copied, and copies share the one table.
    context.assets = &assets;
    context.default_window_icon = default_window_icon();
    context.access_control = &AccessControl::compiled();
    context.development = is_development_build();
    return context;
}

}  // namespace orvane_lib::context
