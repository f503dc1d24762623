// The content security policies the pages are served under, and their per-response rendering
// with fresh nonces and the inline-script digests recorded when the front end was embedded.
//
// Nonce placeholders: the front end's index.html writes
//     <style nonce="__QUILLMERE_STYLE_NONCE__">   on its inline style element, and
//     <script nonce="__QUILLMERE_SCRIPT_NONCE__"> on any inline script that should run by nonce.
// Every occurrence is replaced, per response, by its own random 64-bit decimal number, and that
// number is listed as 'nonce-N' under style-src or script-src of the same response. Inline
// scripts are allowed by their recorded digests as well, so a nonce on them is optional.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_lib::context {

inline constexpr std::string_view kScriptNoncePlaceholder = "__QUILLMERE_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__QUILLMERE_STYLE_NONCE__";

// Origins the front end talks to over https: the cloud service (base of its requests), the web
// site, and the download host of update manifests and packages. Build settings.
inline constexpr std::string_view kCloudServiceOrigin = "https://api.quillmere.app";
inline constexpr std::string_view kWebsiteOrigin = "https://quillmere.app";
inline constexpr std::string_view kDownloadOrigin = "https://download.quillmere.app";

// Where a developer runs the cloud service on port 8787 besides 127.0.0.1: a private-network
// machine, a machine of the shared carrier range 100.64.0.0/10, and a public host. Build settings;
// the defaults are addresses of the documentation and example ranges, which a build that has real
// development hosts replaces.
inline constexpr std::string_view kDevCloudPrivateOrigin = "http://192.168.0.10:8787";
inline constexpr std::string_view kDevCloudCarrierOrigin = "http://100.64.0.10:8787";
inline constexpr std::string_view kDevCloudPublicOrigin = "http://203.0.113.10:8787";

// Directive name to its sources in order. Directive order means nothing to a browser; a sorted map
// keeps the rendered header stable.
using Policy = std::map<std::string, std::vector<std::string>>;

const Policy& production_policy();
const Policy& development_policy();
// The policy of this build: the development one when the windows load the development server.
const Policy& configured_policy();

// "name src src; name src ..." as the header carries it.
std::string render_policy(const Policy& policy);

struct RenderedPage {
    std::string header;  // the Content-Security-Policy value for this response
    std::string page;    // the page with every nonce placeholder replaced
};

// Replaces the nonce placeholders of `page` with fresh random numbers, adds them to script-src and
// style-src, adds the page's and the global script digests to script-src, and puts 'self' into any
// directive that received something and lacked it.
RenderedPage render_page_policy(const Policy& policy, std::string_view page,
                                std::span<const std::string_view> page_script_digests,
                                std::span<const std::string_view> global_script_digests);

}  // namespace orvane_lib::context
