// The digests, signature check and sealing for a program that loads libcrypto only when a command
// first needs one (plugin_api.hpp): a start that hashes nothing does not pay for loading it. A
// module that cannot be loaded fails the call as a failure of the library would: a digest cannot
// be made (thrown, as the library's own failure is), a signature does not verify, a seal fails.
#include <stdexcept>

#include "backend/platform/aead_seal.hpp"
#include "backend/platform/plugins/plugin_api.hpp"
#include "backend/platform/plugins/plugin_loader.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/platform/signature_crypto.hpp"

namespace orvane_lib::platform {
namespace {

const plugins::CryptoTable& crypto_table() {
    const auto& table = plugins::plugin_table<plugins::CryptoTable>("crypto");
    if (!table) throw std::runtime_error(table.error());
    return **table;
}

plugins::Sha256Handle* sha256_handle(void* ctx) { return static_cast<plugins::Sha256Handle*>(ctx); }

}  // namespace

Sha256::Sha256() : ctx_(crypto_table().sha256_new()) {
    if (!ctx_) throw std::bad_alloc();
}

Sha256::~Sha256() { crypto_table().sha256_free(sha256_handle(ctx_)); }

void Sha256::reset() { crypto_table().sha256_reset(sha256_handle(ctx_)); }

void Sha256::update(std::string_view bytes) { crypto_table().sha256_update(sha256_handle(ctx_), bytes); }

Sha256Digest Sha256::finish() { return crypto_table().sha256_finish(sha256_handle(ctx_)); }

struct Blake2b512::Impl {
    explicit Impl(plugins::Blake2bHandle* h) : handle(h) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { crypto_table().blake2b_free(handle); }
    plugins::Blake2bHandle* handle;
};

Blake2b512::Blake2b512() {
    auto made = crypto_table().blake2b_new();
    if (!made) throw std::runtime_error(made.error());
    impl_ = std::make_unique<Impl>(*made);
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view bytes) { crypto_table().blake2b_update(impl_->handle, bytes); }

std::array<std::uint8_t, 64> Blake2b512::finish() { return crypto_table().blake2b_finish(impl_->handle); }

std::optional<std::string> base64_decode(std::string_view text) {
    const auto& table = plugins::plugin_table<plugins::CryptoTable>("crypto");
    if (!table) return std::nullopt;
    return (*table)->base64_decode(text);
}

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t, 64> signature,
                    std::string_view message) {
    const auto& table = plugins::plugin_table<plugins::CryptoTable>("crypto");
    if (!table) return false;
    return (*table)->ed25519_verify(public_key, signature, message);
}

std::expected<std::vector<std::uint8_t>, std::string> aead_seal(AeadKey key, std::span<const std::uint8_t> associated,
                                                                std::span<const std::uint8_t> plain) {
    const auto& table = plugins::plugin_table<plugins::CryptoTable>("crypto");
    if (!table) return std::unexpected(table.error());
    return (*table)->aead_seal(key, associated, plain);
}

std::expected<std::vector<std::uint8_t>, std::string> aead_open(AeadKey key, std::span<const std::uint8_t> associated,
                                                                std::span<const std::uint8_t> sealed) {
    const auto& table = plugins::plugin_table<plugins::CryptoTable>("crypto");
    if (!table) return std::unexpected(table.error());
    return (*table)->aead_open(key, associated, sealed);
}

}  // namespace orvane_lib::platform
