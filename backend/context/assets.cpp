/*
 * Looks up the embedded front-end files and turns a requested path into a response. AssetTable
 * sorts its entries once on construction, and its lookups are binary searches that rely on that
 * order; get decompresses the Brotli data anew on each call. serve_asset tries a list of candidate
 * keys against the table, lets media_type_for pick the type from the key and the plain bytes, and
 * for HTML has the security policy rendered into the page with that page's script digests.
 */
#include "backend/context/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <brotli/decode.h>

#include "desktop/logging.hpp"

namespace orvane_lib::context {
namespace {

constexpr std::string_view kLogTarget = "orvane_lib::context";

// Must order keys the same way as the comparison in AssetTable::find, or the binary search would
// miss entries.
bool key_less(const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.key < b.key; }

// Searches for the dot only after the last slash, so "/a.b/c" has no extension, while
// "/img/Logo.PNG" gives "png".
std::string lower_extension(std::string_view key) {
    auto slash = key.rfind('/');
    auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    // The cast to unsigned char is required, since tolower is undefined for negative values and
    // bytes above 127 may be negative in a char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix, std::size_t offset = 0) {
    // The size test comes first because substr throws when the offset lies beyond the end of short
    // input.
    return bytes.size() >= offset + prefix.size() && bytes.substr(offset, prefix.size()) == prefix;
}

}  // namespace

// Sorts its own copies, so callers may pass entries in any order. Keys should be unique: with
// duplicates, a lookup returns whichever one the sort put first.
AssetTable::AssetTable(std::span<const EmbeddedAsset> assets, std::span<const PageScriptDigests> pages,
                       std::span<const std::string_view> global_digests)
    : assets_(assets.begin(), assets.end()), pages_(pages.begin(), pages.end()), global_(global_digests) {
    std::sort(assets_.begin(), assets_.end(), key_less);
    std::sort(pages_.begin(), pages_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
}

const AssetTable& AssetTable::embedded() {
    // Built and sorted on the first call, then shared; the language makes this initialization
    // happen once even with concurrent callers.
    static const AssetTable table(generated::assets(), generated::page_script_digests(),
                                  generated::global_script_digests());
    return table;
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
    auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
    // lower_bound gives the first key not less than the one wanted, so a search for "/b" among
    // "/a" and "/c" lands on "/c" and must be compared again. The returned pointer is into assets_
    // and lives only as long as the table.
    if (it == assets_.end() || it->key != key) return nullptr;
    return &*it;
}

bool AssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

// A missing key and data that fails to decompress both give nullopt, but only the second is logged
// as an error.
std::optional<std::string> AssetTable::get(std::string_view key) const {
    const EmbeddedAsset* asset = find(key);
    if (!asset) return std::nullopt;
    std::string plain(asset->plain_size, '\0');
    // The decoder wants a writable buffer even for an empty result.
    std::array<std::uint8_t, 1> empty{};
    // Holds the buffer's capacity going in and the number of bytes written coming out. The stored
    // plain_size must therefore be exact: too small makes the decoder fail, too large is caught by
    // the comparison below.
    std::size_t decoded = plain.size();
    auto* out = plain.empty() ? empty.data() : reinterpret_cast<std::uint8_t*>(plain.data());
    auto result = BrotliDecoderDecompress(asset->stored.size(),
                                          reinterpret_cast<const std::uint8_t*>(asset->stored.data()), &decoded, out);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->plain_size) {
        desktop::log::target(kLogTarget)->error("embedded asset {} cannot be decompressed", key);
        return std::nullopt;
    }
    return plain;
}

std::span<const std::string_view> AssetTable::page_digests(std::string_view key) const {
    auto it = std::lower_bound(pages_.begin(), pages_.end(), key,
                               [](const PageScriptDigests& p, std::string_view k) { return p.key < k; });
    // A page without an entry gets an empty span, not an error.
    if (it == pages_.end() || it->key != key) return {};
    return it->digests;
}

// The extension wins over the content, so PNG bytes under a .txt key are text/plain. Extensions
// not in the table, such as png or woff2, are recognized by their leading bytes.
std::string media_type_for(std::string_view key, std::string_view bytes) {
    static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
        {"html", "text/html"},        {"htm", "text/html"},        {"css", "text/css"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},  {"cjs", "text/javascript"},
        {"json", "application/json"}, {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
        {"svg", "image/svg+xml"},     {"txt", "text/plain"},       {"csv", "text/csv"},
        {"xml", "application/xml"},
    };
    std::string ext = lower_extension(key);
    for (auto [extension, type] : kByExtension)
        if (ext == extension) return std::string(type);

    using namespace std::string_view_literals;
    if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    // RIFF is a general container: bytes 4 to 7 hold a size and the format name starts at 8, so
    // other RIFF files fall through.
    if (starts_with_bytes(bytes, "RIFF"sv) && starts_with_bytes(bytes, "WEBP"sv, 8)) return "image/webp";
    if (starts_with_bytes(bytes, "wOFF"sv)) return "font/woff";
    if (starts_with_bytes(bytes, "wOF2"sv)) return "font/woff2";
    // The sv suffix keeps the zero bytes. As a plain C string this prefix would end at its first
    // zero, become empty and match any content.
    if (starts_with_bytes(bytes, "\x00\x01\x00\x00"sv) || starts_with_bytes(bytes, "true"sv)) return "font/ttf";
    if (starts_with_bytes(bytes, "OTTO"sv)) return "font/otf";
    if (starts_with_bytes(bytes, "\xff\xd8\xff"sv)) return "image/jpeg";
    if (starts_with_bytes(bytes, "GIF87a"sv) || starts_with_bytes(bytes, "GIF89a"sv)) return "image/gif";
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, const Policy* policy, std::string_view request_path) {
    std::string_view trimmed = request_path;
    // Removes one trailing slash before decoding, so "/" becomes empty and then "index.html", and
    // "/docs/" is treated like "/docs".
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::string path = percent_decode(trimmed);
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);

    // For "docs" the order is "/docs", "/docs.html", "/docs/index.html", then "/index.html". An
    // unknown path thus receives the start page instead of an error.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    auto log = desktop::log::target(kLogTarget);
    for (std::size_t i = 0; i < std::size(candidates); ++i) {
        const std::string& key = candidates[i];
        auto body = table.get(key);
        if (!body) {
            if (i + 1 < std::size(candidates)) log->debug("asset {} not found; fallback to {}", key, candidates[i + 1]);
            continue;
        }
        // Braced initialization evaluates left to right, so the media type is read from the body
        // before the body is moved out. The type follows the key that was found, not the requested
        // path.
        ServedAsset served{key, media_type_for(key, *body), std::move(*body), std::nullopt};
        if (policy && served.mime_type == "text/html") {
            // The digests are those of the key actually served, so a fallback to "/index.html"
            // uses that page's own. The rendered page replaces the body, and the header travels
            // with it.
            auto rendered = render_page_policy(*policy, served.body, table.page_digests(key), table.global_digests());
            served.body = std::move(rendered.page);
            served.content_security_policy = std::move(rendered.header);
        }
        return served;
    }
    // Reached only when even "/index.html" is absent or cannot be decompressed.
    log->error("asset {} not found", request_path);
    return std::nullopt;
}

// Passes a non-null policy, so HTML served through this overload goes through render_page_policy.
std::optional<ServedAsset> serve_asset(std::string_view path) {
    return serve_asset(AssetTable::embedded(), &configured_policy(), path);
}

}  // namespace orvane_lib::context
