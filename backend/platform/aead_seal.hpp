// Authenticated encryption of small secrets at rest (AES-256-GCM through OpenSSL): a sealed block
// is a fresh random 12-byte nonce, the ciphertext and the 16-byte tag, bound to associated bytes
// that are not stored in it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace orvane_lib::platform {

inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;

using AeadKey = std::span<const std::uint8_t, kAeadKeySize>;

// nonce || ciphertext || tag. The error names the failing step, never the content.
std::expected<std::vector<std::uint8_t>, std::string> aead_seal(AeadKey key, std::span<const std::uint8_t> associated,
                                                                std::span<const std::uint8_t> plain);

// The plain bytes of a block made by `aead_seal` with the same key and associated bytes; a block
// that is too short, altered or sealed with another key fails.
std::expected<std::vector<std::uint8_t>, std::string> aead_open(AeadKey key, std::span<const std::uint8_t> associated,
                                                                std::span<const std::uint8_t> sealed);

}  // namespace orvane_lib::platform
