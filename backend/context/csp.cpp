/*
 * Builds the Content-Security-Policy header and fits it to a single HTML page. Two base policies
 * are built once, on first use, and handed out by const reference; which one a build uses is
 * settled at compile time. For a page, the base is copied, the placeholders in the page text are
 * swapped for random numbers, and those numbers and the script digests go into the copy before it
 * is turned into text. The header and page that come back therefore belong together: serving one
 * with another response's counterpart leaves the nonces unmatched.
 */
#include "backend/context/csp.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <stdexcept>

#include "backend/platform/random.hpp"

namespace orvane_lib::context {
namespace {

Policy make_production_policy() {
    return {
        {"connect-src",
         {"ipc:", "http://ipc.localhost", std::string(kCloudServiceOrigin), std::string(kWebsiteOrigin),
          std::string(kDownloadOrigin)}},
        {"default-src", {"'self' asset:"}},
        {"font-src", {"'self'", "asset:", "http://asset.localhost", "data:"}},
        {"img-src", {"'self'", "asset:", "http://asset.localhost", "data:", "blob:", "https:"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'", "asset:", "http://asset.localhost"}},
    };
}

// Starts from the production policy so that font-src, img-src and style-src carry over. The three
// assignments below replace lists rather than extend them, so a source added to production's
// connect-src, default-src or script-src must be repeated here to take effect in development.
Policy make_development_policy() {
    Policy policy = make_production_policy();
    policy["connect-src"] = {"ipc:",
                             "http://ipc.localhost",
                             "http://localhost:1423",
                             "ws://localhost:1423",
                             "http://127.0.0.1:8787",
                             std::string(kDevCloudPrivateOrigin),
                             std::string(kDevCloudCarrierOrigin),
                             std::string(kDevCloudPublicOrigin),
                             std::string(kCloudServiceOrigin),
                             std::string(kWebsiteOrigin),
                             std::string(kDownloadOrigin)};
    policy["default-src"] = {"'self' asset: http://localhost:1423"};
    policy["script-src"] = {"'self'", "http://localhost:1423"};
    return policy;
}

// Nonces must not be guessable by anything the page loads, so they come from the kernel's source
// rather than a seeded generator.
std::uint64_t random_nonce() {
    std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
    // The buffer starts as zeros, so carrying on after a failed fill could hand out a predictable
    // nonce; throwing abandons the response instead.
    if (!platform::fill_random_bytes(bytes)) throw std::runtime_error("getrandom failed");
    return std::bit_cast<std::uint64_t>(bytes);
}

// Replaces each occurrence of `placeholder` with its own fresh number; returns the numbers.
std::vector<std::uint64_t> replace_nonces(std::string& page, std::string_view placeholder) {
    std::vector<std::uint64_t> nonces;
    std::size_t at = 0;
    while ((at = page.find(placeholder, at)) != std::string::npos) {
        std::uint64_t nonce = random_nonce();
        std::string text = std::to_string(nonce);
        page.replace(at, placeholder.size(), text);
        // Resumes behind the inserted digits, which cannot contain a placeholder, so every pass
        // consumes one occurrence and the loop ends.
        at += text.size();
        nonces.push_back(nonce);
    }
    return nonces;
}

bool has_self(const std::vector<std::string>& sources) {
    // A source text may hold several sources ("'self' asset:"), so look at each word.
    for (const auto& text : sources) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            if (text.compare(start, end - start, "'self'") == 0) return true;
            // After the last word this is one past the end of the text, which the loop condition
            // catches. Double spaces only yield empty words, which never match.
            start = end + 1;
        }
    }
    return false;
}

// Compares whole entries, not the words inside them, so the same digest listed for the page and
// globally appears once in the header.
void add_source(std::vector<std::string>& sources, std::string source) {
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(std::move(source));
}

}  // namespace

const Policy& production_policy() {
    static const Policy policy = make_production_policy();
    return policy;
}

const Policy& development_policy() {
    static const Policy policy = make_development_policy();
    return policy;
}

const Policy& configured_policy() {
#ifdef QUILLMERE_DEV_SERVER
    return development_policy();
#else
    return production_policy();
#endif
}

std::string render_policy(const Policy& policy) {
    std::string out;
    for (const auto& [name, sources] : policy) {
        // Written before every directive but the first, so nothing trails: font-src with 'self'
        // and data:, then script-src with 'self', gives "font-src 'self' data:; script-src
        // 'self'".
        if (!out.empty()) out += "; ";
        out += name;
        for (const auto& source : sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

RenderedPage render_page_policy(const Policy& configured, std::string_view page_text,
                                std::span<const std::string_view> page_script_digests,
                                std::span<const std::string_view> global_script_digests) {
    Policy policy = configured;
    std::string page(page_text);
    std::set<std::string> extended;

    auto add = [&](const std::string& directive, std::string source) {
        // Indexing creates the directive when the configured policy lacks it. A browser then stops
        // falling back to default-src for that kind of content, which is why each name is
        // remembered for the 'self' step below.
        add_source(policy[directive], std::move(source));
        extended.insert(directive);
    };

    for (std::uint64_t nonce : replace_nonces(page, kScriptNoncePlaceholder))
        add("script-src", "'nonce-" + std::to_string(nonce) + "'");
    for (std::uint64_t nonce : replace_nonces(page, kStyleNoncePlaceholder))
        add("style-src", "'nonce-" + std::to_string(nonce) + "'");
    for (auto digest : page_script_digests) add("script-src", std::string(digest));
    for (auto digest : global_script_digests) add("script-src", std::string(digest));

    for (const auto& directive : extended) {
        auto& sources = policy[directive];
        // Without 'self', a directive that exists only because of a nonce or digest would block
        // the page's own script or style files.
        if (!has_self(sources)) sources.insert(sources.begin(), "'self'");
    }
    return {render_policy(policy), std::move(page)};
}

}  // namespace orvane_lib::context
