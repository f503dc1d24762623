// Refresh-token file contents on arbitrary bytes: the reader never crashes, whatever it answers
// passes the token check, a plain token comes back unchanged, a sealed block too short for its tag
// never opens, and every refusal is a fixed text (so none can carry the content).
#include <algorithm>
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
    } else {
        // Every refusal is one of a few fixed texts, so nothing of the content can reach one.
        static constexpr std::array<std::string_view, 8> kTexts = {
            "refresh token 格式无效",
            "本地会话凭据读取失败: stream did not contain valid UTF-8",
            "本地会话凭据读取失败: sealed block too short",
            "本地会话凭据读取失败: sealed block too large",
            "本地会话凭据读取失败: cipher set-up failed",
            "本地会话凭据读取失败: cipher failed on the associated data",
            "本地会话凭据读取失败: decryption failed",
            "本地会话凭据读取失败: the protected block does not open with this key (altered or sealed elsewhere)",
        };
        fuzz::check(std::find(kTexts.begin(), kTexts.end(), token.error()) != kTexts.end(),
                    "a refusal that is not one of the fixed texts", content);
    }
    return 0;
}
