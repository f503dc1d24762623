/*
 * Decodes strict base64, hashes with BLAKE2b-512 and checks Ed25519 signatures, the last two
 * through OpenSSL. The three parts share no state. A Blake2b512 object is good for one digest: the
 * constructor starts it, update adds bytes and finish ends it, with no way to start again.
 */
#include "backend/platform/signature_crypto.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace orvane_lib::platform {
namespace {

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    // Empty text passes this test, skips the loop and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (text.ends_with("==")) padding = 2;
    else if (text.ends_with('=')) padding = 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int digit = 0;
            // Only the final one or two places of the last group may hold '='; anywhere else
            // base64_digit refuses it.
            if (last && k >= 4 - padding) {
                if (c != '=') return std::nullopt;
            } else {
                digit = base64_digit(c);
                if (digit < 0) return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(digit);
        }
        // Padding counts as zero bits: "TQ==" has the digits 19, 16, 0 and 0, so group is 0x4D0000
        // and one byte, 'M', comes out.
        const std::size_t bytes = last ? 3 - padding : 3;
        // Bits below the last whole byte must be zero, or two texts would decode alike.
        if (last && padding == 1 && (group & 0xff) != 0) return std::nullopt;
        // "TR==" would also yield 'M', but its group is 0x4D1000, so the leftover bits refuse it.
        if (last && padding == 2 && (group & 0xffff) != 0) return std::nullopt;
        for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xff));
    }
    return out;
}

struct Blake2b512::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Blake2b512::Blake2b512() : impl_(std::make_unique<Impl>()) {
    // impl_ is already built here, so a throw still frees the context through ~Impl.
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_blake2b512(), nullptr) != 1)
        throw std::runtime_error("BLAKE2b-512 is not available");
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view bytes) { EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()); }

std::array<std::uint8_t, 64> Blake2b512::finish() {
    std::array<std::uint8_t, 64> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length);
    return digest;
}

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t, 64> signature,
                    std::string_view message) {
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so the digest type is null and the whole message goes in with
    // one call. A failure at any link gives false, and a null ctx may still be passed to
    // EVP_MD_CTX_free.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(),
                               reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace orvane_lib::platform
