// SHA-256 digests as 64 lower-case hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane_lib::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental digest for content read in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // The digest of everything given since construction or the last reset.
    Sha256Digest finish();
    // Starts a new digest, so one object can hash file after file without allocating.
    void reset();

private:
    void* ctx_;
};

inline Sha256Digest sha256(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

// Defined here rather than beside the digest, so that formatting one needs no crypto library.
inline std::string to_hex(const Sha256Digest& digest) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (auto b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xf]);
    }
    return out;
}

inline std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

}  // namespace orvane_lib::platform
