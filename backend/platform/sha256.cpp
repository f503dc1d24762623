/*
 * Computes SHA-256 incrementally over one OpenSSL digest context, which the object owns for its
 * whole life. The constructor starts a digest, update feeds it and finish closes it; after that,
 * reset must come before the next update.
 */
#include "backend/platform/sha256.hpp"

#include <openssl/evp.h>

#include <new>

namespace orvane_lib::platform {
namespace {

const EVP_MD* sha256_md() {
    // Fetched once: an implicit fetch on every digest start costs more than hashing a small file.
    static const EVP_MD* md = [] {
        EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        // When the fetch fails, the built-in EVP_sha256 method stands in, so md is not null.
        return fetched ? static_cast<const EVP_MD*>(fetched) : EVP_sha256();
    }();
    return md;
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) throw std::bad_alloc();
    reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::reset() { EVP_DigestInit_ex2(static_cast<EVP_MD_CTX*>(ctx_), sha256_md(), nullptr); }

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len);
    return out;
}

}  // namespace orvane_lib::platform
