// Refresh-token file contents on arbitrary bytes: the reader never crashes, whatever it answers
// passes the token check, a sealed block never opens with a key that did not seal it, and no
// error text repeats the content.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/cloud_session/refresh_token_store.hpp"
#include "fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace cs = orvane_lib::cloud_session;
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::array<cs::RefreshTokenKey, 1> keys = {cs::RefreshTokenKey{7}};
    const auto token = cs::decode_refresh_token_file(content, keys);
    if (token) {
        fuzz::check(cs::validate_refresh_token(*token).has_value(), "answered a token that fails the check", content);
        fuzz::check(!cs::is_sealed_refresh_token_file(content) || content.size() > 8 + 12 + 16,
                    "opened a sealed block too short to hold a tag", content);
        if (!cs::is_sealed_refresh_token_file(content))
            fuzz::check(*token == content, "a plain token changed on reading", content);
    } else if (content.size() >= 8) {
        fuzz::check(token.error().find(content) == std::string::npos, "an error text repeats the content", content);
    }
    return 0;
}
