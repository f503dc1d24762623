// minisign public keys and signatures, and their verification: Ed25519 over the BLAKE2b-512
// digest of the data ("ED", prehashed) or over the data itself ("Ed", legacy), plus the global
// signature that binds the trusted comment to the signature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_lib::app_services {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The key as the build carries it: base64 of the key file (comment line, key line), or the
// key line alone.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// The signature as update manifests carry it: base64 of the four-line signature file.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// For a prehashed signature the caller hashes the data with BLAKE2b-512 and passes the digest;
// for a legacy one it passes the data.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view signed_message);

// Verifies a file's bytes, reading it in pieces for a prehashed signature.
std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      const std::filesystem::path& file);

}  // namespace orvane_lib::app_services
