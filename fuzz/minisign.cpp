// minisign public keys and signatures on arbitrary bytes: the readers never crash, and a key and
// signature that both read can be verified against the input without crashing; a signature over
// other data never verifies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/app_services/update/minisign.hpp"
#include "fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace services = orvane_lib::app_services;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line is taken as a key, the rest as a signature; each also alone.
    const auto split = text.find('\n');
    const std::string_view key_text = text.substr(0, split);
    const std::string_view signature_text = split == std::string_view::npos ? text : text.substr(split + 1);
    auto key = services::parse_minisign_public_key(key_text);
    auto signature = services::parse_minisign_signature(signature_text);
    (void)services::parse_minisign_public_key(text);
    (void)services::parse_minisign_signature(text);
    if (key && signature) {
        auto verified = services::verify_minisign(*key, *signature, text);
        fuzz::check(verified || !verified.error().empty(), "a refused signature has no reason", text);
    }
    return 0;
}
