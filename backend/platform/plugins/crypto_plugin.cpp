// The crypto module: libcrypto's digests, signature check and sealing behind the crypto table,
// the digests in progress held in handles.
#include <exception>
#include <new>

#include "backend/platform/plugins/plugin_api.hpp"
#include "backend/platform/signature_crypto.hpp"

namespace orvane_lib::platform::plugins {

// The program side holds just a pointer to this and passes it back through the table, so the
// digest object is created, used and deleted by the module's own code.
struct Sha256Handle {
    Sha256 digest;
};
struct Blake2bHandle {
    Blake2b512 digest;
};

namespace {

constexpr CryptoTable kTable{
    .sha256_new = []() -> Sha256Handle* {
        try {
            return new Sha256Handle{};
        } catch (const std::bad_alloc&) {
            // Running out of memory crosses the table as a null pointer, which the constructor of
            // Sha256 on the program side turns back into std::bad_alloc.
            return nullptr;
        }
    },
    .sha256_free = [](Sha256Handle* digest) { delete digest; },
    .sha256_reset = [](Sha256Handle* digest) { digest->digest.reset(); },
    .sha256_update = [](Sha256Handle* digest, std::string_view bytes) { digest->digest.update(bytes); },
    .sha256_finish = [](Sha256Handle* digest) { return digest->digest.finish(); },
    .blake2b_new = []() -> std::expected<Blake2bHandle*, std::string> {
        try {
            return new Blake2bHandle{};
        } catch (const std::exception& e) {
            // The exception is reduced to its text, and the program side throws that again as a
            // std::runtime_error.
            return std::unexpected(std::string(e.what()));
        }
    },
    .blake2b_free = [](Blake2bHandle* digest) { delete digest; },
    .blake2b_update = [](Blake2bHandle* digest, std::string_view bytes) { digest->digest.update(bytes); },
    .blake2b_finish = [](Blake2bHandle* digest) { return digest->digest.finish(); },
    .base64_decode = &base64_decode,
    .ed25519_verify = &ed25519_verify,
    .aead_seal = &aead_seal,
    .aead_open = &aead_open,
};

}  // namespace

}  // namespace orvane_lib::platform::plugins

// Named in full because this line stands outside the namespaces.
QUILLMERE_PLUGIN_TABLE(orvane_lib::platform::plugins::kTable)
