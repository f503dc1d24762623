/*
 * Seals and opens small byte blocks with AES-256-GCM in one pass. aead_seal lays out nonce,
 * ciphertext and tag in one buffer, and aead_open splits a block at the same fixed offsets, so the
 * two must change together. Both feed the associated bytes first, then the body, then finish; the
 * tag is read after finishing when sealing and set before finishing when opening.
 */
#include "backend/platform/aead_seal.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "backend/platform/random.hpp"

namespace orvane_lib::platform {
namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// EVP takes lengths as int, so a larger size would turn negative or be cut short in the casts
// below.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> aead_seal(AeadKey key, std::span<const std::uint8_t> associated,
                                                                std::span<const std::uint8_t> plain) {
    if (!fits_int(plain.size()) || !fits_int(associated.size())) return std::unexpected("sealed data too large");
    // Sized once for all three parts: 5 plain bytes give 12 + 5 + 16 = 33, with the ciphertext at
    // offset 12 and the tag at 17.
    std::vector<std::uint8_t> out(kAeadNonceSize + plain.size() + kAeadTagSize);
    // GCM must not see the same nonce twice under one key, so a failed random source ends the call
    // instead of leaving the zeroed bytes in use.
    if (!fill_random_bytes(std::span(out.data(), kAeadNonceSize))) return std::unexpected("no random nonce available");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The nonce is read from the front of `out`. Its 12 bytes are GCM's default length, so no
    // length call is needed.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1)
        return std::unexpected("cipher set-up failed");
    // A null output pointer marks the input as associated data: it enters the tag but yields no
    // ciphertext.
    if (!associated.empty() &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, associated.data(), static_cast<int>(associated.size())) != 1)
        return std::unexpected("cipher failed on the associated data");
    std::uint8_t* body = out.data() + kAeadNonceSize;
    if (!plain.empty() &&
        EVP_EncryptUpdate(ctx.get(), body, &length, plain.data(), static_cast<int>(plain.size())) != 1)
        return std::unexpected("encryption failed");
    if (EVP_EncryptFinal_ex(ctx.get(), body + plain.size(), &length) != 1) return std::unexpected("encryption failed");
    // The tag exists only once the final step has run. GCM adds no padding, so it goes right after
    // plain.size() bytes.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize), body + plain.size()) != 1)
        return std::unexpected("encryption failed");
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> aead_open(AeadKey key, std::span<const std::uint8_t> associated,
                                                                std::span<const std::uint8_t> sealed) {
    // Keeps the subtraction below from wrapping. A block of exactly 28 bytes is valid and holds an
    // empty plain text.
    if (sealed.size() < kAeadNonceSize + kAeadTagSize) return std::unexpected("sealed block too short");
    if (!fits_int(sealed.size()) || !fits_int(associated.size())) return std::unexpected("sealed block too large");
    const std::size_t body_size = sealed.size() - kAeadNonceSize - kAeadTagSize;
    std::vector<std::uint8_t> plain(body_size);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1)
        return std::unexpected("cipher set-up failed");
    if (!associated.empty() &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, associated.data(), static_cast<int>(associated.size())) != 1)
        return std::unexpected("cipher failed on the associated data");
    const std::uint8_t* body = sealed.data() + kAeadNonceSize;
    if (body_size > 0 && EVP_DecryptUpdate(ctx.get(), plain.data(), &length, body, static_cast<int>(body_size)) != 1)
        return std::unexpected("decryption failed");
    // OpenSSL takes the expected tag through a non-const pointer but only reads it.
    std::vector<std::uint8_t> tag(body + body_size, body + body_size + kAeadTagSize);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAeadTagSize), tag.data()) != 1)
        return std::unexpected("decryption failed");
    // The tag is compared here. The bytes already in `plain` are unverified until this succeeds,
    // so they are returned only after it.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + body_size, &length) != 1)
        return std::unexpected("the protected block does not open with this key (altered or sealed elsewhere)");
    return plain;
}

}  // namespace orvane_lib::platform
