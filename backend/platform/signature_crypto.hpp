// The primitives of minisign signatures: strict base64, BLAKE2b-512 and Ed25519 verification
// (OpenSSL).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane_lib::platform {

// Standard alphabet with "=" padding to a multiple of four; anything else (white space included)
// is refused.
std::optional<std::string> base64_decode(std::string_view text);

class Blake2b512 {
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;

    void update(std::string_view bytes);
    std::array<std::uint8_t, 64> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True when `signature` is a valid Ed25519 signature of `message` by `public_key`.
bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t, 64> signature,
                    std::string_view message);

}  // namespace orvane_lib::platform
