/*
 * Turns minisign key and signature texts into fixed-size structures and checks a message or a file
 * against them. Both parsers undo the base64, split the inner text into lines and check the
 * decoded length before they copy bytes by offset. verify_minisign_file uses the prehashed flag to
 * choose what the signature covers, the file's bytes or their digest, and hands that to
 * verify_minisign, which runs both Ed25519 checks. Failures come back as error text.
 */
#include "backend/app_services/update/minisign.hpp"

#include <algorithm>
#include <vector>

#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/signature_crypto.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::app_services {
namespace {

// The views point into the given text, so the caller must keep that string alive. A closing
// newline adds no empty line: "a\r\nb\n" gives "a" and "b". Empty lines in between are kept, so
// line positions stay true.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads N bytes without a bounds check of its own, so the callers compare the decoded size first.
template <std::size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
    std::transform(from.begin(), from.begin() + N, to.begin(), [](char c) { return static_cast<std::uint8_t>(c); });
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    text = trim_ascii(text);
    std::string_view key_line = text;
    std::string file;
    // One trial decoding tells the two accepted forms apart: a whole key file decodes to text that
    // starts with the comment, while a bare key line decodes to binary starting "Ed" and leaves
    // key_line as it was.
    if (auto decoded = platform::base64_decode(text); decoded && decoded->starts_with("untrusted comment:")) {
        // Moved to the outer variable because key_line will view into it after this block ends.
        file = std::move(*decoded);
        auto lines = lines_of(file);
        if (lines.size() < 2) return std::unexpected(std::string("invalid public key: missing key line"));
        key_line = trim_ascii(lines[1]);
    }
    auto bytes = platform::base64_decode(key_line);
    if (!bytes) return std::unexpected(std::string("invalid public key: not base64"));
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2
    // and 10 below.
    if (bytes->size() != 42) return std::unexpected(std::string("invalid public key: wrong length"));
    if (!bytes->starts_with("Ed")) return std::unexpected(std::string("invalid public key: unsupported algorithm"));
    MinisignPublicKey key;
    copy_bytes(std::string_view(*bytes).substr(2), key.key_id);
    copy_bytes(std::string_view(*bytes).substr(10), key.key);
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    auto file = platform::base64_decode(trim_ascii(text));
    if (!file) return std::unexpected(std::string("invalid signature: not base64"));
    auto lines = lines_of(*file);
    // The order is comment, signature, trusted comment, global signature; lines after the fourth
    // are ignored.
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:"))
        return std::unexpected(std::string("invalid signature: not a minisign signature"));
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (!lines[2].starts_with(kTrusted))
        return std::unexpected(std::string("invalid signature: missing trusted comment"));
    auto signature_bytes = platform::base64_decode(trim_ascii(lines[1]));
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!signature_bytes || signature_bytes->size() != 74)
        return std::unexpected(std::string("invalid signature: malformed signature line"));
    auto global = platform::base64_decode(trim_ascii(lines[3]));
    if (!global || global->size() != 64)
        return std::unexpected(std::string("invalid signature: malformed global signature"));
    MinisignSignature signature;
    // Only the case of the second letter separates the two forms, and any other pair is refused
    // instead of keeping the structure's default of true.
    if (signature_bytes->starts_with("ED")) signature.prehashed = true;
    else if (signature_bytes->starts_with("Ed")) signature.prehashed = false;
    else return std::unexpected(std::string("invalid signature: unsupported signature algorithm"));
    copy_bytes(std::string_view(*signature_bytes).substr(2), signature.key_id);
    copy_bytes(std::string_view(*signature_bytes).substr(10), signature.signature);
    // Kept untrimmed, unlike the base64 lines: the global signature covers these exact bytes, so
    // dropping even a trailing space would make its check fail.
    signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_bytes(std::string_view(*global), signature.global_signature);
    return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view signed_message) {
    // Comparing ids first gives a wrong key its own message; the proof itself rests on the two
    // Ed25519 checks below.
    if (key.key_id != signature.key_id)
        return std::unexpected(std::string("the signature was made with a different key"));
    if (!platform::ed25519_verify(key.key, signature.signature, signed_message))
        return std::unexpected(std::string("signature verification failed"));
    // The second message is the 64 raw signature bytes followed directly by the comment, without
    // its "trusted comment: " prefix.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global_message += signature.trusted_comment;
    if (!platform::ed25519_verify(key.key, signature.global_signature, global_message))
        return std::unexpected(std::string("trusted comment verification failed"));
    return {};
}

std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      const std::filesystem::path& file) {
    // A legacy signature covers the data itself, so the whole file has to be in memory for the
    // check.
    if (!signature.prehashed) {
        TRY_ASSIGN(bytes, platform::fs::read_file(file));
        return verify_minisign(key, signature, bytes);
    }
    platform::Blake2b512 hash;
    // Pieces of up to 1 MiB keep memory use independent of the file's size.
    std::vector<char> buffer(1 << 20);
    TRY(platform::fs::stream_file(file, buffer, true, [&](std::string_view piece) { hash.update(piece); }));
    auto digest = hash.finish();
    // The signed message is the raw digest bytes, not their hexadecimal text.
    return verify_minisign(key, signature,
                           std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace orvane_lib::app_services
