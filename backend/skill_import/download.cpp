/*
 * Fetches a skill package with one GET and sorts the outcome into either the body or a message for
 * the user. Transport failures are told apart first, then the status, then an empty body.
 */
#include "backend/skill_import/download.hpp"

#include <fmt/format.h>

namespace orvane_lib::skill_import {

platform::http::ClientSettings build_import_http_client() {
    return {.user_agent = "orvane-client",
            .connect_timeout_seconds = 10,
            .total_timeout_seconds = 60,
            .max_redirects = 10};
}

std::expected<std::string, std::string> download_skill_archive(std::string_view url, std::string_view not_found_text) {
    auto response = platform::http::get(url, build_import_http_client(), kMaxPackageBytes);
    if (!response) {
        switch (response.error().kind) {
            case platform::http::Failure::NoResponse: return std::unexpected(std::string(kNetworkFailedText));
            case platform::http::Failure::BodyCut: return std::unexpected(std::string(kDownloadCutText));
            case platform::http::Failure::TooLarge: return std::unexpected(std::string(kPackageTooLargeText));
        }
        // Reached only if the failure kind is none of the values the switch names.
        return std::unexpected(std::string(kNetworkFailedText));
    }
    // Tested ahead of the range check, which would otherwise report a bare status number instead
    // of the caller's own wording.
    if (response->status == 404) return std::unexpected(std::string(not_found_text));
    if (response->status < 200 || response->status > 299)
        return std::unexpected(fmt::format("下载失败 ({})", response->status));
    if (response->body.empty()) return std::unexpected(std::string(kEmptyPackageText));
    return std::move(response->body);
}

}  // namespace orvane_lib::skill_import
