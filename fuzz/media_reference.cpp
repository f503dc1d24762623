// Media references on arbitrary bytes: the reader never crashes, accepts exactly "blob:" and 64
// hexadecimal digits, answers those digits unchanged, and names the whole input when it refuses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/cloud_session/media_cache.hpp"
#include "fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace cs = orvane_lib::cloud_session;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = cs::parse_media_reference(text);
    if (parsed) {
        fuzz::check(text.size() == 69 && text.starts_with("blob:"), "accepted a reference of the wrong shape", text);
        fuzz::check(*parsed == text.substr(5), "the digits changed", text);
        for (char c : *parsed)
            fuzz::check(std::string_view("0123456789abcdefABCDEF").find(c) != std::string_view::npos,
                        "accepted a digit that is not hexadecimal", text);
    } else {
        fuzz::check(parsed.error() == "非法的云端素材引用: " + std::string(text), "the refusal does not name the input",
                    text);
    }
    return 0;
}
