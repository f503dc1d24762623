#include "backend/adapters/scanner.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_set>

#include "backend/adapters/registry.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/sync/front_matter.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/paths.hpp"

namespace orvane_lib::adapters {
namespace {

using platform::fs::same_path;
using platform::fs::starts_with_components;
using std::filesystem::path;
using sync::is_ignored_dir_name;
using sync::is_ignored_file_name;

constexpr std::string_view kUnreadableDirectory = "unreadable_directory";
constexpr std::string_view kUnreadableSkill = "unreadable_skill";
constexpr std::string_view kLinkOutsideRootMessage = "符号链接指向扫描根目录外部，已跳过";

std::string lossy(const path& p) { return text::to_valid_utf8(p.native()); }

bool is_dir_followed(const path& p) { return platform::fs::is_directory_followed(p); }

bool is_file_followed(const path& p) { return platform::fs::is_file_followed(p); }

bool is_permission_error(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// The components of `p` below `root`, or all of `p` when it does not lie below it.
std::vector<std::string> relative_components(const path& p, const path& root) {
    const path relative = starts_with_components(p, root) ? p.lexically_relative(root) : p;
    std::vector<std::string> out;
    for (const auto& part : relative)
        if (!part.empty() && part != ".") out.push_back(part.native());
    return out;
}

// A project skill's agent, from the folders it sits in (".claude/skills/x" is claude-code's).
std::string infer_tool_type(const path& folder, const path& scan_root) {
    const auto parts = relative_components(folder, scan_root);
    if (std::find(parts.begin(), parts.end(), ".cursor") != parts.end()) return "cursor";
    for (const auto& row : agent_registry())
        for (auto dir : row.config_dirs)
            if (std::find(parts.begin(), parts.end(), dir) != parts.end()) return std::string(row.tool_type);
    return "project";
}

struct ForeignStore {
    std::string name;
    path folder;
};

std::vector<ForeignStore> foreign_stores() {
    auto home = desktop::paths::home_dir();
    if (!home) return {};
    auto folder = platform::fs::canonicalize(*home / ".skills-manager" / "skills");
    if (!folder) return {};
    return {{".skills-manager", std::move(*folder)}};
}

struct LinkContext {
    enum class Kind { Library, ForeignStore };
    path link;    // the link entry as listed in its parent folder
    path target;  // its canonical target folder
    Kind kind;
    std::string store;
};

std::expected<std::string, std::error_code> read_utf8_file(const path& file) {
    auto bytes = platform::fs::read_file(file);
    if (!bytes) return bytes;
    if (text::to_valid_utf8(*bytes) != *bytes)
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return bytes;
}

std::string io_error_message(const std::error_code& error) {
    // The reader's own wording for a file that is not UTF-8 text.
    if (error == std::errc::illegal_byte_sequence) return "stream did not contain valid UTF-8";
    return platform::os_error_text(error);
}

std::optional<std::uint64_t> unix_millis(std::int64_t seconds, std::uint32_t nanos) {
    if (seconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(seconds) * 1000 + nanos / 1'000'000;
}

std::optional<std::uint64_t> unix_millis(const std::optional<platform::fs::FileTime>& time) {
    if (!time) return std::nullopt;
    return unix_millis(time->seconds, time->nanoseconds);
}

class Walk {
public:
    Walk(path root, const std::optional<std::string>& tool_type, std::optional<path> library_root,
         const SkillManifestBuilder& manifest)
        : root_(std::move(root)),
          tool_type_(tool_type),
          library_root_(std::move(library_root)),
          manifest_(manifest),
          stores_(foreign_stores()) {}

    SkillDirScan run() {
        enter(root_, std::nullopt);
        while (!frames_.empty()) step();
        std::stable_sort(out_.skills.begin(), out_.skills.end(), [](const auto& a, const auto& b) {
            if (a.name != b.name) return a.name < b.name;
            return a.path < b.path;
        });
        return std::move(out_);
    }

private:
    // One folder being listed. The listing is resumed after each entry's own walk, so skills and
    // issues come out in the order of a depth-first walk without deep recursion.
    struct Frame {
        path folder;
        std::optional<LinkContext> context;
        std::filesystem::directory_iterator it;
        bool started = false;
    };

    void issue(const path& at, const std::error_code& error, std::string_view code) {
        out_.issues.push_back(scan_issue_from_io_error(at, error, code));
    }

    // A folder's skill test, then its listing.
    void enter(const path& folder, std::optional<LinkContext> context) {
        if (is_dir_followed(folder) && is_file_followed(folder / "SKILL.md")) {
            auto text = read_utf8_file(folder / "SKILL.md");
            if (!text) {
                issue(folder, text.error(), kUnreadableSkill);
                return;
            }
            if (!folder.filename().empty()) {
                out_.skills.push_back(build_skill(folder, *text, context));
                return;
            }
        }
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec) {
            issue(folder, ec, kUnreadableDirectory);
            return;
        }
        frames_.push_back({folder, std::move(context), std::move(it)});
    }

    void step() {
        Frame& frame = frames_.back();
        if (frame.started) {
            std::error_code ec;
            frame.it.increment(ec);
            if (ec) {
                issue(frame.folder, ec, kUnreadableDirectory);
                frames_.pop_back();
                return;
            }
        }
        if (frame.it == std::filesystem::directory_iterator()) {
            frames_.pop_back();
            return;
        }
        frame.started = true;
        const path entry = frame.it->path();
        const auto context = frame.context;  // `frame` may move once a new folder is entered
        visit(entry, context);
    }

    bool ignored_in_project(const path& entry) const {
        for (const auto& part : relative_components(entry, root_))
            if (is_ignored_dir_name(part)) return true;
        return false;
    }

    // Records `canonical`; false when it was followed before.
    bool first_visit(const path& canonical) { return visited_.insert(canonical.native()).second; }

    void visit(const path& entry, const std::optional<LinkContext>& context) {
        if (!tool_type_ && ignored_in_project(entry)) return;
        const auto resolved = platform::fs::canonicalize(entry);
        if (!resolved) {
            issue(entry, resolved.error(), kUnreadableSkill);
            return;
        }
        const path& canonical = *resolved;
        const std::string name = canonical.filename().native();
        const bool inside = starts_with_components(canonical, root_) ||
                            (context && starts_with_components(canonical, context->target));
        if (inside) {
            if (!first_visit(canonical) || !is_dir_followed(canonical)) return;
            if (tool_type_ ? name.starts_with('.') : is_ignored_dir_name(name)) return;
            enter(canonical, context);
            return;
        }
        if (!tool_type_) {
            out_.issues.push_back({lossy(entry), "link_outside_root", std::string(kLinkOutsideRootMessage)});
            return;
        }
        if (library_root_ && starts_with_components(canonical, *library_root_) && is_dir_followed(canonical)) {
            if (!first_visit(canonical) || name.starts_with('.')) return;
            enter(canonical, LinkContext{entry, canonical, LinkContext::Kind::Library, {}});
            return;
        }
        if (!context) {
            for (const auto& store : stores_) {
                if (!starts_with_components(canonical, store.folder)) continue;
                if (!first_visit(canonical) || !is_dir_followed(canonical) || name.starts_with('.')) return;
                enter(canonical, LinkContext{entry, canonical, LinkContext::Kind::ForeignStore, store.name});
                return;
            }
        }
        out_.issues.push_back({lossy(entry), "link_outside_root", std::string(kLinkOutsideRootMessage)});
    }

    records::ScannedSkill build_skill(const path& folder, const std::string& text,
                                      const std::optional<LinkContext>& context) const {
        auto front = sync::parse_skill_front_matter(text);
        records::ScannedSkill skill;
        skill.name = front.name ? *front.name : lossy(folder.filename());
        path seen_at = folder;
        if (context) {
            seen_at = context->link;
            if (!same_path(folder, context->target) && starts_with_components(folder, context->target))
                seen_at /= folder.lexically_relative(context->target);
        }
        skill.path = portable_path_string(seen_at);
        skill.slug = std::move(front.slug);
        skill.icon = std::move(front.icon);
        skill.agent_tool_type = tool_type_ ? *tool_type_ : infer_tool_type(folder, root_);
        skill.content_hash = platform::sha256_hex(text);
        if (manifest_) {
            if (auto built = manifest_(folder)) skill.directory_hash = std::move(built->content_hash);
        }
        skill.version = std::move(front.version);
        skill.description = std::move(front.description);
        skill.source = tool_type_ ? records::ScannedSkillSource::ToolInstalled : records::ScannedSkillSource::Project;
        if (!tool_type_) skill.project_root = portable_path_string(root_);
        if (context && context->kind == LinkContext::Kind::ForeignStore) skill.foreign_store = context->store;
        if (context && context->kind == LinkContext::Kind::Library && same_path(folder, context->target))
            skill.library_link = portable_path_string(context->target);
        const auto times = latest_tree_modified_ms(folder);
        skill.created_at = times.created_at;
        skill.modified_at = times.modified_at;
        return skill;
    }

    path root_;
    const std::optional<std::string>& tool_type_;
    std::optional<path> library_root_;
    const SkillManifestBuilder& manifest_;
    std::vector<ForeignStore> stores_;
    std::vector<Frame> frames_;
    std::unordered_set<std::string> visited_;
    SkillDirScan out_;
};

}  // namespace

SkillManifestBuilder manifest_builder(desktop::ThreadPool& pool) {
    return [&pool](const path& folder) { return sync::build_skill_manifest(folder, pool); };
}

SkillDirScan scan_skill_dirs(const path& root, const std::optional<std::string>& tool_type,
                             const std::optional<path>& library_root, const SkillManifestBuilder& manifest) {
    auto canonical_root = platform::fs::canonicalize(root);
    if (!canonical_root) return {{}, {scan_issue_from_io_error(root, canonical_root.error(), kUnreadableDirectory)}};
    std::optional<path> canonical_library;
    if (library_root) {
        if (auto resolved = platform::fs::canonicalize(*library_root)) canonical_library = std::move(*resolved);
    }
    return Walk(std::move(*canonical_root), tool_type, std::move(canonical_library), manifest).run();
}

records::ScanResult scan_skill_roots(const std::vector<std::string>& roots, const SkillManifestBuilder& manifest) {
    records::ScanResult result;
    for (const auto& root : roots) {
        auto scan = scan_skill_dirs(path(root), std::nullopt, std::nullopt, manifest);
        std::move(scan.skills.begin(), scan.skills.end(), std::back_inserter(result.skills));
        std::move(scan.issues.begin(), scan.issues.end(), std::back_inserter(result.issues));
    }
    std::stable_sort(result.skills.begin(), result.skills.end(), [](const auto& a, const auto& b) {
        if (a.name != b.name) return a.name < b.name;
        if (a.agent_tool_type != b.agent_tool_type) return a.agent_tool_type < b.agent_tool_type;
        return a.path < b.path;
    });
    return result;
}

TreeTimes latest_tree_modified_ms(const path& folder) {
    auto own = platform::fs::entry_times(folder);
    if (!own) return {};
    TreeTimes times;
    times.created_at = unix_millis(own->created);
    times.modified_at = unix_millis(own->modified);

    std::vector<path> pending{folder};
    while (!pending.empty()) {
        const path current = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        for (std::filesystem::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
            const path entry = it->path();
            const std::string name = entry.filename().native();
            if (is_ignored_file_name(name)) continue;
            if (auto own = platform::fs::entry_type(entry); own && *own == platform::fs::EntryType::Directory) {
                if (!is_ignored_dir_name(name)) pending.push_back(entry);
                continue;
            }
            auto status = platform::fs::status_followed(entry);
            if (!status) continue;
            if (auto written = unix_millis(status->modified);
                written && (!times.modified_at || *written > *times.modified_at))
                times.modified_at = written;
        }
    }
    return times;
}

std::expected<std::string, std::string> canonicalize_scan_dir(std::string_view text) {
    const path given{std::string(text)};
    if (!given.is_absolute()) return std::unexpected(std::string("扫描目录必须使用绝对路径"));
    const auto canonical = platform::fs::canonicalize(given);
    if (!canonical) return std::unexpected("无法访问扫描目录：" + platform::os_error_text(canonical.error()));
    if (!is_dir_followed(*canonical)) return std::unexpected(std::string("扫描路径不是目录"));
    return text::path_to_display_string(*canonical);
}

records::ScanIssue scan_issue_from_io_error(const path& at, const std::error_code& error, std::string_view code) {
    return {lossy(at), is_permission_error(error) ? "permission_denied" : std::string(code), io_error_message(error)};
}

std::string portable_path_string(const path& p) {
    std::string text = lossy(p);
    constexpr std::string_view kUnc = R"(\\?\UNC\)";
    constexpr std::string_view kVerbatim = R"(\\?\)";
    if (text.starts_with(kUnc)) return R"(\\)" + text.substr(kUnc.size());
    if (text.starts_with(kVerbatim)) return text.substr(kVerbatim.size());
    return text;
}

}  // namespace orvane_lib::adapters
