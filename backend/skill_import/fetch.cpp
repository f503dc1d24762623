/*
 * Carries out an import up to the point where the user can choose: it turns a GitHub repository, a
 * Veltrama skill or a local folder into a list of candidates. The two remote kinds share one path:
 * check the request, build the URL, download the archive, unpack it into a new staging folder,
 * scan it, then describe what was found. The staging folder belongs to a guard object until it has
 * been registered with the staging state, so an earlier failure removes it. A local folder skips
 * download and staging and is scanned where it lies.
 */
#include "backend/skill_import/fetch.hpp"

#include <utility>

#include <fmt/format.h>

#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/skill_import/candidates.hpp"
#include "backend/skill_import/download.hpp"
#include "backend/skill_import/link_reading.hpp"
#include "backend/skill_import/unpack.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::skill_import {

namespace {

namespace stdfs = std::filesystem;
namespace pfs = platform::fs;
using records::GithubImportSource;
using records::StagedImportSource;
using records::VeltramaImportSource;
using Json = records::json::Value;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// An absent value becomes an explicit null, so the metadata has the same keys whether or not the
// source supplied them.
Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// A view, not a copy: the string must stay alive and unchanged while the span is in use.
std::span<const std::uint8_t> as_bytes(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Falls back to the path as given when it cannot be resolved, so this step never fails a fetch.
stdfs::path canonical_or_same(const stdfs::path& path) {
    auto canonical = pfs::canonicalize(path);
    return canonical ? *canonical : path;
}

// A newly named staging folder that is removed again on every way out of a fetch, an exception
// out of the unpacking or the scan included, until `keep` hands it to the staging state.
class Staged {
public:
    // The folder is derived from the id, so id has to stay declared before it: members are
    // initialised in declaration order.
    explicit Staged(const std::filesystem::path& library_root)
        : id(platform::new_uuid_text()), folder(import_staging_dir(library_root, id)) {}
    // The source gives up ownership, so its destructor leaves alone the folder that the new object
    // now answers for.
    Staged(Staged&& other) noexcept
        : id(std::move(other.id)),
          folder(std::move(other.folder)),
          package_root(std::move(other.package_root)),
          owned_(std::exchange(other.owned_, false)) {}
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;
    Staged& operator=(Staged&&) = delete;
    ~Staged() {
        if (!owned_) return;
        try {
            delete_staging_folder(folder);
        } catch (...) {  // nothing may leave a destructor; a leftover folder goes with the next sweep
        }
    }

    // Call it only once something else answers for the folder; after this the destructor does
    // nothing.
    void keep() { owned_ = false; }

    std::string id;
    stdfs::path folder;
    stdfs::path package_root;

private:
    // True from construction, before the folder is filled, so a half-finished unpacking is cleared
    // away too.
    bool owned_ = true;
};

// On an unpacking error the early return destroys the guard and its folder with it; on success the
// guard moves into the answer and the caller inherits the cleanup.
std::expected<Staged, std::string> unpack_into_new_staging(const std::string& bytes, const FetchContext& context) {
    Staged staged(context.library_root);
    TRY_ASSIGN(root, unpack_skill_package(as_bytes(bytes), staged.folder));
    // Later steps cut this root's text from the front of skill paths, which works only if both are
    // spelled alike, so links in it are resolved here.
    staged.package_root = canonical_or_same(root);
    return staged;
}

// A commit wins over a branch when both are given; an empty answer means that neither names a ref.
std::string github_ref(const GithubImportSource& source) {
    if (source.commit) return *source.commit;
    return source.branch.value_or("");
}

}  // namespace

// Answers the message for the first field that fails, or nothing when the source is acceptable. It
// must run before the URL is built, because owner, repo and ref are put into that URL without
// encoding.
std::optional<std::string> validate_github_source(const GithubImportSource& source) {
    if (!is_valid_github_owner(source.owner)) return "仓库所有者格式无效";
    if (!is_valid_github_repo(source.repo)) return "仓库名格式无效";
    if (source.branch && !validate_github_ref(source.branch)) return "分支名格式无效";
    if (source.commit && !(source.commit->size() >= 7 && source.commit->size() <= 40 && is_ascii_hex(*source.commit)))
        return "提交号格式无效";
    if (source.subpath && !normalize_import_subpath(*source.subpath)) return "子路径格式无效";
    // The limit of 120 is on size(), so it counts bytes: a name in Chinese, at three UTF-8 bytes
    // for a common character, reaches it after 40 characters.
    if (const auto& filter = source.skill_filter;
        filter && (filter->size() > 120 || text::is_blank(*filter) || has_control_character(*filter)))
        return "技能名称过滤条件无效";
    return std::nullopt;
}

std::string github_archive_url(const GithubImportSource& source, const context::ImportEndpoints& endpoints) {
    const std::string base = fmt::format("{}/{}/{}/zip/", endpoints.github_archive_origin, source.owner, source.repo);
    const std::string ref = github_ref(source);
    if (ref.empty()) return base + "HEAD";
    // Judged by the text alone, whichever field it came from: "abc1234" has 7 hex digits and is
    // appended directly, while "main" becomes "refs/heads/main".
    if (ref.size() >= 7 && ref.size() <= 40 && is_ascii_hex(ref)) return base + ref;
    return base + "refs/heads/" + ref;
}

// Answers the folder to scan, which is the given root unchanged when no subpath was asked for. A
// subpath must exist and must still lie within the root once links are resolved.
std::expected<stdfs::path, std::string> resolve_repository_subpath(const stdfs::path& root,
                                                                   const std::optional<std::string>& subpath) {
    if (!subpath) return root;
    const auto normalized = normalize_import_subpath(*subpath);
    if (!normalized) return fail("子路径格式无效");
    auto canonical_root = pfs::canonicalize(root);
    if (!canonical_root)
        return std::unexpected("无法读取仓库暂存目录: " + platform::os_error_text(canonical_root.error()));
    auto folder = pfs::canonicalize(*canonical_root / *normalized);
    if (!folder) return std::unexpected("仓库中不存在子路径：" + *normalized);
    // Compared after both sides are resolved, since a link inside the archive could lead elsewhere
    // although the subpath's text looks contained. Going by components also keeps "/s/repo-b" from
    // passing as a child of "/s/repo".
    if (!pfs::starts_with_components(*folder, *canonical_root)) return fail("子路径超出仓库范围");
    return *folder;
}

// The whole name or slug must match, with ASCII case ignored: "Lint" selects "lint" but not
// "lint-js". A skill without a slug can match by name only.
bool matches_skill_filter(std::string_view filter, const records::ScannedSkill& skill) {
    const std::string wanted = ascii_lower(filter);
    return wanted == ascii_lower(skill.name) || (skill.slug && wanted == ascii_lower(*skill.slug));
}

// Any early return after the unpacking drops the staging folder, so the steps between there and
// the registration need no cleanup of their own.
std::expected<StagedImportSource, std::string> fetch_github_repository(const GithubImportSource& source,
                                                                       const FetchContext& context) {
    if (auto invalid = validate_github_source(source)) return std::unexpected(std::move(*invalid));
    TRY_ASSIGN(bytes, download_skill_archive(github_archive_url(source, context.endpoints), "仓库不存在或为私有仓库"));
    TRY_ASSIGN(staged, unpack_into_new_staging(bytes, context));
    bytes = {};

    TRY_ASSIGN(scan_root, resolve_repository_subpath(staged.package_root, source.subpath));
    TRY_ASSIGN(skills, scan_staged_skills(scan_root, context.manifest));

    // Taken from the package root, not from the scanned subfolder, so directories stay relative to
    // the repository. With subpath "tools", a skill found in its "lint" folder is recorded as
    // "tools/lint", which the link below needs.
    const std::string root_text = text::path_to_display_string(staged.package_root);
    StagedImportSource answer;
    answer.staging_id = staged.id;
    answer.source = records::ImportSourceRef{source};
    // GitHub ignores case in owner and repository names, so lowering both gives one key for
    // "Acme/Kit" and "acme/kit"; the link keeps the spelling of the request.
    answer.source_key = "github:" + ascii_lower(source.owner) + "/" + ascii_lower(source.repo);
    answer.source_url = fmt::format("https://{}/{}/{}", context.endpoints.github_web_host, source.owner, source.repo);
    answer.source_meta = Json::object();
    answer.source_meta["platform"] = "github";
    answer.source_meta["owner"] = source.owner;
    answer.source_meta["repo"] = source.repo;
    answer.source_meta["branch"] = optional_json(source.branch);
    answer.source_meta["commit"] = optional_json(source.commit);
    answer.source_meta["importedAt"] = import_time_now();
    const std::string ref = github_ref(source);
    for (const auto& skill : skills) {
        if (source.skill_filter && !matches_skill_filter(*source.skill_filter, skill)) continue;
        std::string url = answer.source_url;
        // A folder link needs a ref, so without one each candidate links to the repository page.
        // With "main" and "tools/lint" the link ends in "/tree/main/tools/lint".
        if (!ref.empty()) {
            url += "/tree/" + ref;
            if (auto dir = relative_skill_dir(skill.path, root_text); !dir.empty()) url += "/" + dir;
        }
        answer.skills.push_back(build_import_candidate(skill, root_text, answer.source_key, url, answer.source_meta));
    }
    // The scan has already failed if it found no skill, so an empty list here means the filter
    // rejected them all; that is why the filter can be dereferenced.
    if (answer.skills.empty()) return std::unexpected("仓库中未找到指定技能：" + *source.skill_filter);
    // Registration comes before keep(): if it fails, the guard still owns the folder and deletes
    // it. In the other order a failed registration would leave a folder that nobody answers for.
    TRY(register_staged_import(context.staging, staged.id, staged.folder));
    staged.keep();
    return answer;
}

// Encodes for a query string, byte by byte, with a space as "+": "a b/ü" becomes "a+b%2F%C3%BC".
// It does not suit a path segment, where "+" is a literal plus sign.
std::string form_urlencode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                           c == '-' || c == '.' || c == '_';
        if (plain) out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

namespace {

// What the marketplace's answer and the request together settle on: the slug and
// download_namespace go into the package request and the web link, canonical_name into the source
// key.
struct VeltramaIdentity {
    std::optional<std::string> handle;
    std::string slug;
    std::string canonical_name;
    std::optional<std::string> download_namespace;
};

// Strips however many at signs lead the text, and the result points into the caller's string.
std::string_view without_leading_at(std::string_view text) {
    while (!text.empty() && text.front() == '@') text.remove_prefix(1);
    return text;
}

// A canonical name the marketplace sends is used only in the shape the import itself would make:
// at signs, then a namespace and a slug joined by "/".
bool is_valid_canonical_name(std::string_view name) {
    const std::string_view bare = without_leading_at(name);
    const auto slash = bare.find('/');
    return slash != std::string_view::npos && is_valid_veltrama_namespace(bare.substr(0, slash)) &&
           is_valid_veltrama_slug(bare.substr(slash + 1));
}

// Merges the marketplace's answer with the request. A value from the answer is used only after
// trimming and passing the same kind of check as user input; otherwise the request's value or a
// derived one stands in, so a malformed field does not fail the import.
VeltramaIdentity veltrama_identity(const records::VeltramaDetail& detail, const VeltramaImportSource& requested) {
    VeltramaIdentity identity;
    // A missing namespace block is read as one with no fields set, so the fallbacks below cover
    // both cases.
    const records::VeltramaNamespace info = detail.namespace_.value_or(records::VeltramaNamespace{});
    if (info.handle) {
        const std::string_view handle = without_leading_at(text::trim_white_space(*info.handle));
        if (is_valid_veltrama_namespace(handle)) identity.handle = std::string(handle);
    }
    identity.slug = requested.slug;
    if (info.public_slug) {
        const std::string_view slug = text::trim_white_space(*info.public_slug);
        if (is_valid_veltrama_slug(slug)) identity.slug = std::string(slug);
    }
    const std::string_view canonical = info.canonical_name ? text::trim_white_space(*info.canonical_name)
                                                           : std::string_view();
    const std::string_view requested_ns = requested.namespace_ ? without_leading_at(*requested.namespace_) : "";
    // From most to least specific. Without a usable canonical name, handle "acme" and slug "lint"
    // give "@acme/lint"; without a handle, a requested namespace that already holds a slash is
    // taken whole, a plain "acme" is joined with the requested slug, and with no namespace the
    // result is "@lint".
    if (!canonical.empty() && is_valid_canonical_name(canonical)) identity.canonical_name = std::string(canonical);
    else if (identity.handle) identity.canonical_name = "@" + *identity.handle + "/" + identity.slug;
    else if (!requested_ns.empty() && requested_ns.find('/') != std::string_view::npos)
        identity.canonical_name = "@" + std::string(requested_ns);
    else if (!requested_ns.empty()) identity.canonical_name = "@" + std::string(requested_ns) + "/" + requested.slug;
    else identity.canonical_name = "@" + requested.slug;

    if (identity.handle) {
        identity.download_namespace = identity.handle;
    } else {
        const std::string_view bare = without_leading_at(identity.canonical_name);
        // "@acme/lint" yields "acme", while "@lint" has no slash and leaves the namespace unset,
        // so the download request omits it. The test for a slash beyond position 0 rules out an
        // empty namespace.
        if (const auto slash = bare.find('/'); slash != std::string_view::npos && slash > 0)
            identity.download_namespace = std::string(bare.substr(0, slash));
    }
    return identity;
}

bool is_http_origin(std::string_view base) { return base.starts_with("https://") || base.starts_with("http://"); }

}  // namespace

// Needs two requests: the detail record settles which slug and namespace are meant, and only then
// can the package be asked for.
std::expected<StagedImportSource, std::string> fetch_veltrama_skill(const VeltramaImportSource& source,
                                                                    const FetchContext& context) {
    if (!is_valid_veltrama_slug(source.slug)) return fail("Veltrama 技能标识格式无效");
    if (source.namespace_ && !is_valid_veltrama_namespace(*source.namespace_)) return fail("Veltrama 命名空间格式无效");
    const std::string& base = context.endpoints.veltrama_api_base;
    if (!is_http_origin(base)) return fail("Veltrama 地址无效");
    // The slug enters the path unencoded, which relies on the slug check above; the namespace is
    // encoded because it goes into the query.
    std::string info_url = base + "/api/v1/skills/" + source.slug;
    if (source.namespace_) info_url += "?namespace=" + form_urlencode(*source.namespace_);

    // Not sent through the archive download, since the detail record has its own size limit and
    // its own messages.
    auto info = platform::http::get(info_url, build_import_http_client(), kMaxVeltramaDetailBytes);
    if (!info) {
        switch (info.error().kind) {
            case platform::http::Failure::NoResponse: return fail("获取 Veltrama 技能失败，请检查网络后重试");
            case platform::http::Failure::BodyCut: return fail("读取 Veltrama 技能信息失败");
            case platform::http::Failure::TooLarge: return fail("Veltrama 技能信息过大");
        }
        return fail("获取 Veltrama 技能失败，请检查网络后重试");
    }
    if (info->status == 404) return fail("Veltrama 技能不存在");
    if (info->status < 200 || info->status > 299)
        return std::unexpected(fmt::format("Veltrama 技能获取失败 ({})", info->status));
    auto detail = records::json::from_json_text<records::VeltramaDetail>(info->body);
    if (!detail) return fail("Veltrama 返回数据格式无效");
    const VeltramaIdentity identity = veltrama_identity(*detail, source);

    // Uses the settled slug, which may differ from the requested one when the answer carried a
    // valid public slug.
    std::string package_url = base + "/api/v1/download?slug=" + form_urlencode(identity.slug);
    if (identity.download_namespace) package_url += "&namespace=" + form_urlencode(*identity.download_namespace);
    TRY_ASSIGN(bytes, download_skill_archive(package_url, "Veltrama 技能不存在"));
    TRY_ASSIGN(staged, unpack_into_new_staging(bytes, context));
    bytes = {};
    // The marketplace's own metadata file never becomes part of a skill.
    (void)pfs::remove_entry(staged.package_root / "_meta.json");
    TRY_ASSIGN(skills, scan_staged_skills(staged.package_root, context.manifest));

    const std::string root_text = text::path_to_display_string(staged.package_root);
    StagedImportSource answer;
    answer.staging_id = staged.id;
    // Records the settled slug together with the namespace exactly as requested, not the one
    // derived for the download.
    answer.source = records::ImportSourceRef{
        VeltramaImportSource{.namespace_ = source.namespace_, .slug = identity.slug}};
    answer.source_key = "veltrama:" + identity.canonical_name;
    answer.source_url = "https://" + context.endpoints.veltrama_web_host + "/skills/" +
                        (identity.download_namespace ? *identity.download_namespace + "/" : "") + identity.slug;
    std::optional<std::string> upstream;
    // The upstream link is preferred and the source link is the fallback; when neither is there,
    // the metadata holds null.
    if (detail->skill) upstream = detail->skill->upstream_url ? detail->skill->upstream_url : detail->skill->source_url;
    answer.source_meta = Json::object();
    answer.source_meta["handle"] = optional_json(identity.download_namespace);
    answer.source_meta["importedAt"] = import_time_now();
    answer.source_meta["namespace"] = identity.canonical_name;
    answer.source_meta["platform"] = "veltrama";
    answer.source_meta["slug"] = identity.slug;
    answer.source_meta["upstreamUrl"] = optional_json(upstream);
    answer.source_meta["version"] = optional_json(detail->latest_version ? detail->latest_version->version
                                                                         : std::optional<std::string>());
    // Each candidate gets the skill page as its link, with no folder appended, unlike the
    // repository import.
    for (const auto& skill : skills)
        answer.skills.push_back(
            build_import_candidate(skill, root_text, answer.source_key, answer.source_url, answer.source_meta));
    TRY(register_staged_import(context.staging, staged.id, staged.folder));
    staged.keep();
    return answer;
}

// Picks the route by the kind of source held. The answer carries a staging id only for the two
// remote kinds.
std::expected<StagedImportSource, std::string> fetch_import_source_into_staging(const records::ImportSourceRef& source,
                                                                                const FetchContext& context) {
    if (const auto* github = std::get_if<GithubImportSource>(&source.value))
        return fetch_github_repository(*github, context);
    if (const auto* veltrama = std::get_if<VeltramaImportSource>(&source.value))
        return fetch_veltrama_skill(*veltrama, context);
    // Assumes that folder is the one kind left: std::get throws for any other, so a new kind of
    // source needs its own branch above.
    const auto& folder = std::get<records::FolderImportSource>(source.value);
    // Surrounding white space is dropped before the path is resolved, and the resolved text
    // becomes the root for the candidates' keys and directories.
    TRY_ASSIGN(canonical, adapters::canonicalize_scan_dir(text::trim_white_space(folder.path)));
    return collect_import_candidates(canonical, context.manifest);
}

}  // namespace orvane_lib::skill_import
