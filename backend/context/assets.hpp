// The built front end embedded in the executable: a table of Brotli streams keyed by "/" + the
// file's path under frontend/dist, the inline-script digests recorded for its pages, and the
// serving rules the windows' asset scheme follows.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/context/csp.hpp"
#include "desktop/request.hpp"

namespace orvane_lib::context {

struct EmbeddedAsset {
    std::string_view key;     // "/assets/index-vHOImoHn.css"
    std::string_view stored;  // one Brotli stream
    std::size_t plain_size;
};

struct PageScriptDigests {
    std::string_view key;                       // the page's key
    std::span<const std::string_view> digests;  // "'sha256-…'" of its inline scripts, in page order
};

class AssetTable {
public:
    AssetTable(std::span<const EmbeddedAsset> assets, std::span<const PageScriptDigests> pages,
               std::span<const std::string_view> global_digests);

    // The table written by tools/embed_assets.cpp when the application was built.
    static const AssetTable& embedded();

    bool contains(std::string_view key) const;
    // The plain bytes, decompressed on each call; nothing when the key is absent (or its stream is
    // damaged, which is logged).
    std::optional<std::string> get(std::string_view key) const;
    // Empty for keys without inline scripts.
    std::span<const std::string_view> page_digests(std::string_view key) const;
    // Digests of the scripts the desktop host puts into every page.
    std::span<const std::string_view> global_digests() const { return global_; }
    // Sorted by key.
    std::span<const EmbeddedAsset> entries() const { return assets_; }

private:
    const EmbeddedAsset* find(std::string_view key) const;

    std::vector<EmbeddedAsset> assets_;
    std::vector<PageScriptDigests> pages_;
    std::span<const std::string_view> global_;
};

struct ServedAsset {
    std::string key;  // the table key that answered, after the fallbacks
    std::string mime_type;
    std::string body;
    // The rendered policy for HTML pages when a policy is configured.
    std::optional<std::string> content_security_policy;
};

// Answers a request path of the asset scheme (the URI's path, without query or fragment) from the
// embedded table under the policy of this build. Every path that names no asset gets the page;
// nothing comes back only when the table lacks "/index.html".
std::optional<ServedAsset> serve_asset(std::string_view path);
std::optional<ServedAsset> serve_asset(const AssetTable& table, const Policy* policy, std::string_view path);

// By extension for text kinds, else by the leading bytes; "application/octet-stream" otherwise.
std::string media_type_for(std::string_view key, std::string_view bytes);

// %XX sequences become bytes; a malformed sequence stays as written.
using desktop::percent_decode;

// Defined by the source that tools/embed_assets.cpp generates from frontend/dist.
namespace generated {
std::span<const EmbeddedAsset> assets();
std::span<const PageScriptDigests> page_script_digests();
std::span<const std::string_view> global_script_digests();
}  // namespace generated

}  // namespace orvane_lib::context
