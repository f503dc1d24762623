// Where the import's outside peers live: GitHub's web and archive hosts, the marketplace's web
// host and API origin, and the article and social-media hosts that link reading recognises only
// to say it cannot read them. The compiled-in values are the real services; tests point the
// download origins at loopback stand-ins, in process or (for the command runner) through
// QUILLMERE_TEST_* environment variables.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_lib::context {

struct ImportEndpoints {
    std::string github_web_host = "github.com";
    // Scheme and host (and port), no trailing slash.
    std::string github_archive_origin = "https://codeload.github.com";
    std::string veltrama_web_host = "veltrama.com";
    std::string veltrama_api_base = "https://api.veltrama.com";
    std::vector<std::string> other_platform_hosts = {
        "mp.weixin.qq.com", "zhihu.com", "xiaohongshu.com", "xhslink.com",
        "toutiao.com",      "weibo.com", "juejin.cn",       "csdn.net",
    };
};

// A copy of the endpoints in force; safe from any thread.
ImportEndpoints import_endpoints();
void set_import_endpoints(ImportEndpoints endpoints);

inline constexpr std::string_view kGithubArchiveEnv = "QUILLMERE_TEST_GITHUB_ARCHIVE";
inline constexpr std::string_view kVeltramaApiEnv = "QUILLMERE_TEST_VELTRAMA_API";

// An origin a test may put in place of a real one: https anywhere, http only on 127.0.0.1 or
// localhost, nothing after the host and port.
std::expected<std::string, std::string> checked_test_origin(std::string_view value);

// Reads the QUILLMERE_TEST_* variables into the endpoints. Only test runs and automation mode
// call this; a value that is not an acceptable origin fails and changes nothing.
std::expected<void, std::string> apply_test_endpoint_overrides();

}  // namespace orvane_lib::context
