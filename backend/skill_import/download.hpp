// The import's HTTP traffic: one client configuration for every request, and the download of a
// whole skill package into memory under a 100 MiB cap, every failure turned into a short text
// for the user. Blocking: callers run on the blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "backend/platform/http_client.hpp"

namespace orvane_lib::skill_import {

inline constexpr std::size_t kMaxPackageBytes = 104'857'600;

inline constexpr std::string_view kNetworkFailedText = "网络请求失败，请检查网络后重试";
inline constexpr std::string_view kDownloadCutText = "下载中断，请重试";
inline constexpr std::string_view kPackageTooLargeText = "技能包超过 100MB 上限，无法导入";
inline constexpr std::string_view kEmptyPackageText = "技能包为空";

// User-Agent "orvane-client", 10 s to connect, 60 s for the whole request, at most 10 redirects.
platform::http::ClientSettings build_import_http_client();

// The body of a 2xx answer, 1 to 104,857,600 bytes. 404 answers `not_found_text`.
std::expected<std::string, std::string> download_skill_archive(std::string_view url, std::string_view not_found_text);

}  // namespace orvane_lib::skill_import
