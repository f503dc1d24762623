// Reading GitHub and marketplace links out of pasted text, and the rules for the names they carry
// (owners, repositories, refs, subfolders, namespaces, slugs). Pure text work: no network, no
// disk. Host names are matched in an ASCII-lower-cased copy of the text (only A to Z change, so
// positions agree) while every value is cut from the text itself, in its own case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/context/import_endpoints.hpp"
#include "backend/records/import.hpp"

namespace orvane_lib::skill_import {

inline constexpr std::string_view kPluginLinkWarning = "暂不支持 Veltrama 插件链接，请使用技能页（/skills/...）";
inline constexpr std::string_view kOtherPlatformWarning =
    "链接导入目前只支持 GitHub / Veltrama；其他平台请使用图片导入";

// SSH: the host follows an at sign (git@host:owner/repo); web: everything else.
enum class LinkForm { Ssh, Web };

// What a marketplace link names: a skill, a plugin page (not importable), or nothing usable.
struct VeltramaLinkOutcome {
    enum class Kind { Source, Plugin };
    Kind kind = Kind::Source;
    records::VeltramaImportSource source{};
};

std::string ascii_lower(std::string_view text);
bool is_ascii_hex(std::string_view text);
// A character of U+0000..U+001F or U+007F..U+009F anywhere in the text.
bool has_control_character(std::string_view text);

bool is_host_boundary(std::string_view lower, std::size_t pos);
std::size_t scan_link_run(std::string_view text, std::size_t start, LinkForm form);

std::optional<records::GithubImportSource> parse_github_url(std::string_view path, LinkForm form,
                                                            const std::optional<std::string>& skill_filter);
std::optional<records::GithubImportSource> classify_import_link(std::string_view token,
                                                                const std::optional<std::string>& skill_filter,
                                                                const context::ImportEndpoints& endpoints);
std::vector<records::GithubImportSource> scan_github_links(std::string_view text,
                                                           const context::ImportEndpoints& endpoints);

bool is_valid_github_owner(std::string_view owner);
bool is_reserved_github_owner(std::string_view owner);
bool is_valid_github_repo(std::string_view repo);
std::optional<std::string> validate_github_ref(const std::optional<std::string>& ref);
// (branch, commit): a ref of 7 to 40 hexadecimal digits is a commit.
std::pair<std::optional<std::string>, std::optional<std::string>> split_github_ref(
    const std::optional<std::string>& ref);
std::optional<std::string> normalize_import_subpath(std::string_view subpath);

std::vector<VeltramaLinkOutcome> scan_veltrama_links(std::string_view text, const context::ImportEndpoints& endpoints);
std::optional<VeltramaLinkOutcome> read_veltrama_link_path(std::string_view path);
std::optional<records::VeltramaImportSource> build_veltrama_source(std::optional<std::string_view> namespace_,
                                                                   std::string_view slug);
// The marketplace's slug and namespace rules (1 to 120 bytes, no "..", a small ASCII set).
bool is_valid_veltrama_slug(std::string_view slug);
bool is_valid_veltrama_namespace(std::string_view namespace_);

bool is_other_platform_text(std::string_view text, const context::ImportEndpoints& endpoints);

}  // namespace orvane_lib::skill_import
