// A throwaway minisign key pair made with OpenSSL at test time, signing in both forms ("ED":
// Ed25519 over the BLAKE2b-512 digest, "Ed": over the bytes themselves). Gives the public key and
// signatures in the base64 forms the build setting and update manifests carry.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace testsupport {

// Makes an Ed25519 key pair in memory and builds minisign public keys and signature files with it,
// each whole file wrapped once more in base64. The encoder here turns three bytes into four digits
// and is used twice per file: on the binary line inside and on the finished text. The signer's
// constructor makes the key and the destructor frees it; between them the const methods put the
// same key id into the public key and the signatures, so a reader can match the two. Both
// signature builders go through the private sign step twice, first for the data and then for the
// signature joined with the trusted comment.
inline std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes first because char may be signed: 0xFF would widen to
        // 0xFFFFFFFF and spoil the bits of its neighbours.
        std::uint32_t group = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
        if (i + 1 < bytes.size()) group |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
        if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        // Bytes past the end count as zero bits and their digits become '='. The single byte 0x01
        // gives the group 0x010000, digits 0 and 16, so "AQ==".
        out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

class MinisignSigner {
public:
    explicit MinisignSigner(std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08") : key_id_(std::move(key_id)) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~MinisignSigner() { EVP_PKEY_free(key_); }
    // The destructor frees key_, so a copy holding the same pointer would free it twice.
    MinisignSigner(const MinisignSigner&) = delete;
    MinisignSigner& operator=(const MinisignSigner&) = delete;

    // Base64 of the two-line public key file.
    std::string public_key_setting() const {
        std::array<unsigned char, 32> raw{};
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_, raw.data(), &length);
        // Two letters, an eight-byte id and 32 key bytes make 42 bytes, which encode to 56 digits
        // without padding.
        const std::string line = base64("Ed" + key_id_ + std::string(reinterpret_cast<char*>(raw.data()), 32));
        // The comment line is fixed text. It spells the default id as a little-endian number, so
        // the bytes 01 to 08 read 0807060504030201.
        return base64("untrusted comment: minisign public key 0807060504030201\n" + line + "\n");
    }

    // Base64 of the four-line signature file.
    std::string signature(std::string_view data, bool prehashed = true,
                          const std::string& trusted_comment = "timestamp:1797497600\tfile:package.bin") const {
        std::string message(data);
        // In the "ED" form the 64-byte digest takes the place of the data as the signed message;
        // in the "Ed" form the data itself stays.
        if (prehashed) {
            unsigned char digest[64];
            unsigned int length = 0;
            EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr);
            message.assign(reinterpret_cast<char*>(digest), 64);
        }
        const std::string sig = sign(message);
        // The second signature ties the trusted comment to the first one. It covers the comment's
        // text alone, without the "trusted comment: " label or the line break.
        const std::string global = sign(sig + trusted_comment);
        return base64("untrusted comment: signature from minisign secret key\n" +
                      base64(std::string(prehashed ? "ED" : "Ed") + key_id_ + sig) +
                      "\ntrusted comment: " + trusted_comment + "\n" + base64(global) + "\n");
    }

    // A signature file whose trusted comment was changed after signing.
    std::string signature_with_changed_comment(std::string_view data) const {
        unsigned char digest[64];
        unsigned int length = 0;
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr);
        const std::string sig = sign(std::string(reinterpret_cast<char*>(digest), 64));
        // Signed over "timestamp:1" while the file below says "timestamp:2": the data signature
        // still verifies and only the comment's signature fails.
        const std::string global = sign(sig + "timestamp:1");
        return base64("untrusted comment: x\n" + base64("ED" + key_id_ + sig) + "\ntrusted comment: timestamp:2\n" +
                      base64(global) + "\n");
    }

private:
    std::string sign(std::string_view message) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char out[64];
        std::size_t length = sizeof out;
        // No digest is named because Ed25519 hashes internally; for the same reason the message
        // goes in as a whole in one call.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, out, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);
        return std::string(reinterpret_cast<char*>(out), length);
    }

    std::string key_id_;
    // Null until key generation, which then allocates a new key instead of filling an existing
    // one.
    EVP_PKEY* key_ = nullptr;
};

}  // namespace testsupport
