// The checking half of the ingest: every refusal happens here, before any folder or row changes.
#include "backend/library/ingest/ingest.hpp"
#include "backend/library/core/message_texts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/core/display_metadata.hpp"
#include "backend/library/core/name_taken.hpp"
#include "backend/library/core/skill_md.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/project_deployment.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/slugs.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using std::filesystem::path;

namespace {

// Component by component, each component by its bytes.
bool path_before(const path& a, const path& b) {
    // The order differs from comparing whole strings: "a/b" comes before "a-b/c" here because the
    // component "a" is a prefix of "a-b", while as plain text "-" sorts before "/".
    return fs::path_components(a.native()) < fs::path_components(b.native());
}

// The origin of a folder outside every agent's skill folder: the last scan must have listed it
// and named the project it belongs to.
std::expected<IngestOrigin, std::string> project_origin(const std::string& requested, const path& canonical,
                                                        const std::vector<std::string>& last_scan_paths,
                                                        const records::ProjectRoots& project_roots) {
    // Both lookups use the requested text as given, not the canonical path, so the caller has to
    // spell the path as the scan did.
    if (std::find(last_scan_paths.begin(), last_scan_paths.end(), requested) == last_scan_paths.end())
        return std::unexpected(fmt::format("路径不在已检测 Agent 的技能目录或最近扫描结果内: {}", requested));
    const auto root = project_roots.find(requested);
    if (root == project_roots.end())
        return std::unexpected(fmt::format("项目技能缺少所属项目根信息，请重新扫描后重试: {}", requested));
    TRY(check_project_root(root->second));
    // The root is resolved because the folder already is, and a prefix test between a resolved and
    // an unresolved path could fail for a matching pair. A link inside the project that leads out
    // of it is refused by the test below.
    auto canonical_root = fs::canonicalize(root->second);
    if (!canonical_root)
        return std::unexpected(fmt::format("无法解析项目根 {}: {}", root->second, os_text(canonical_root.error())));
    if (!fs::starts_with_components(canonical, *canonical_root))
        return std::unexpected(fmt::format("项目根与技能路径不一致: {}", requested));
    return IngestProjectOrigin{text::path_to_display_string(*canonical_root)};
}

// Has three results: an error refuses the whole ingest, an empty optional drops a duplicate, and a
// candidate is kept. Its manifest stays empty until the caller fills it in after sorting.
std::expected<std::optional<IngestCandidate>, std::string> check_requested_path(
    db::Connection& c, const std::string& requested, const path& canonical_root,
    const std::vector<records::AgentInstance>& agents, const std::vector<std::string>& last_scan_paths,
    const records::ProjectRoots& project_roots, const std::vector<IngestCandidate>& kept) {
    // Resolving comes first so that the later tests judge the real folder; a request that is
    // itself a link to a folder therefore passes the directory test.
    auto canonical = fs::canonicalize(requested);
    if (!canonical)
        return std::unexpected(fmt::format("无法读取技能目录 {}: {}", requested, os_text(canonical.error())));
    auto type = fs::entry_type(*canonical);
    if (!type) return std::unexpected(fmt::format("无法读取技能目录 {}: {}", requested, os_text(type.error())));
    if (*type != fs::EntryType::Directory)
        return std::unexpected(fmt::format("入库目标必须是普通技能目录: {}", requested));
    if (fs::starts_with_components(*canonical, canonical_root))
        return std::unexpected(fmt::format("路径已在本地库内，无需入库: {}", requested));

    IngestOrigin origin;
    // An agent's folder takes precedence, and just the remaining paths need the scan list and a
    // project root.
    if (auto agent = agent_holding_canonical_path(*canonical, agents)) {
        origin = std::move(*agent);
    } else {
        TRY_ASSIGN(project, project_origin(requested, *canonical, last_scan_paths, project_roots));
        origin = std::move(project);
    }

    // The lookup uses the resolved path, so a recorded folder is also recognised when it is
    // requested through a link.
    TRY_ASSIGN(row, db::load_deployment_by_path(c, text::path_to_display_string(*canonical)));
    if (row) return std::unexpected(fmt::format("路径已入库，请勿重复操作: {}", requested));

    // The same folder requested twice (or once through a link) keeps its first origin.
    for (const auto& candidate : kept)
        if (fs::same_path(candidate.path, *canonical)) return std::nullopt;
    return IngestCandidate{std::move(*canonical), std::move(origin), {}};
}

// Starts from a copy of the input and replaces the three texts with their normalized forms; tone
// and tags are checked but kept as given. An unset tone passes, while 0 and 13 are refused.
std::expected<records::IngestOverrides, std::string> checked_overrides(const records::IngestOverrides& given) {
    records::IngestOverrides checked = given;
    TRY_ASSIGN(name, normalize_display_name(given.display_name));
    TRY_ASSIGN(description, normalize_display_description(given.display_description));
    TRY_ASSIGN(version, normalize_display_version(given.display_version));
    if (given.icon_tone && (*given.icon_tone < 1 || *given.icon_tone > 12))
        return std::unexpected(std::string("图标色档必须是 1..=12"));
    TRY(validate_library_skill_tags(given.tags));
    checked.display_name = std::move(name);
    checked.display_description = std::move(description);
    checked.display_version = std::move(version);
    return checked;
}

}  // namespace

bool ingest_slug_taken(std::string_view workspace_id, db::Connection& c, const path& canonical_library_root,
                       std::string_view slug) {
    // space_entity_name_taken returns a predicate for this workspace and root, which is applied to
    // the slug at once.
    return space_entity_name_taken(std::string(workspace_id), c, canonical_library_root)(slug);
}

std::expected<records::IngestResult, std::string> ingest_into_library(
    db::Connection& c, const path& library_root, const std::vector<std::string>& paths,
    const std::vector<records::AgentInstance>& agents, const std::vector<std::string>& last_scan_paths,
    const records::ProjectRoots& project_roots, const records::IngestOverrides& overrides,
    std::string_view workspace_id, desktop::ThreadPool& pool, const fs::FsSteps& steps,
    const std::optional<std::string>& journal_id) {
    if (paths.empty()) return std::unexpected(std::string("请选择至少一个要入库的技能目录"));
    if (paths.size() > kIngestMaxPaths) return std::unexpected(fmt::format("单次最多入库 {} 个路径", kIngestMaxPaths));
    // The path itself is not used: the call with a placeholder name serves to refuse a workspace
    // id that yields no path, before the library folder is created.
    TRY(space_entity_rel_path(workspace_id, "validate"));

    if (auto made = steps.create_directories(library_root); !made)
        return std::unexpected(
            fmt::format("无法创建库目录 {}: {}", text::path_to_text_lossy(library_root), os_text(made.error())));
    auto root = fs::canonicalize(library_root);
    if (!root)
        return std::unexpected(
            fmt::format("库目录不可用 {}: {}", text::path_to_text_lossy(library_root), os_text(root.error())));

    // The list built so far is passed back in for the duplicate test. As paths is not empty and
    // the first one has nothing to duplicate, at least one candidate exists after the loop, which
    // the front() calls below rely on.
    std::vector<IngestCandidate> candidates;
    for (const auto& requested : paths) {
        TRY_ASSIGN(candidate,
                   check_requested_path(c, requested, *root, agents, last_scan_paths, project_roots, candidates));
        if (candidate) candidates.push_back(std::move(*candidate));
    }
    // The first folder in this order becomes the primary, so the choice does not depend on the
    // order in which the paths were requested.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const IngestCandidate& a, const IngestCandidate& b) { return path_before(a.path, b.path); });

    for (auto& candidate : candidates) {
        TRY_ASSIGN(manifest, sync::build_skill_manifest(candidate.path, pool));
        if (!manifest_lists_skill_md(manifest))
            return std::unexpected(fmt::format("技能目录缺少 SKILL.md: {}", text::path_to_text_lossy(candidate.path)));
        candidate.manifest = std::move(manifest);
    }

    IngestPlan plan;
    plan.library_root = *root;
    plan.workspace_id = std::string(workspace_id);
    plan.journal_id = journal_id;
    // Copied rather than referenced, because the loop moves candidates away while still comparing
    // against it.
    const std::string primary_hash = candidates.front().manifest.content_hash;
    // Splits by content: sorted folders with hashes A, B, A give an ingest set of the first and
    // third and one frozen path, the second. The first always matches its own hash, so the set is
    // never empty.
    for (auto& candidate : candidates) {
        if (candidate.manifest.content_hash == primary_hash) plan.ingest_set.push_back(std::move(candidate));
        else plan.frozen_paths.push_back(text::path_to_text_lossy(candidate.path));
    }
    // A copy, so the primary also stays in ingest_set.
    plan.primary = plan.ingest_set.front();

    plan.front_matter = read_skill_md_front_matter(plan.primary.path);
    std::string slug_source = "skill";
    // The slug source falls from the front matter's slug to the folder's name, made valid UTF-8,
    // and then to "skill".
    if (plan.front_matter.slug) slug_source = *plan.front_matter.slug;
    else if (auto name = fs::last_component(plan.primary.path)) slug_source = text::to_valid_utf8(*name);
    plan.slug = sync::allocate_unique_slug(
        slug_source, [&](std::string_view slug) { return ingest_slug_taken(workspace_id, c, *root, slug); });
    // Falls back to the allocated slug, not to slug_source, so an untitled skill shows the name it
    // is really stored under.
    plan.title = plan.front_matter.name.value_or(plan.slug);

    // Refused overrides return here, before the plan is handed on to be placed.
    TRY_ASSIGN(checked, checked_overrides(overrides));
    plan.overrides = std::move(checked);
    return place_ingest_plan(c, plan, steps);
}

}  // namespace orvane_lib::library
