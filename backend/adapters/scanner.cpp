#include "backend/adapters/scanner.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <unordered_set>
#include <variant>

#include "backend/adapters/registry.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/open_folder.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/sync/front_matter.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/pool_batch.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/paths.hpp"

namespace orvane_lib::adapters {
namespace {

using platform::fs::same_path;
using platform::fs::starts_with_components;
using std::filesystem::path;
using sync::is_ignored_dir_name;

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
    if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return bytes;
}

std::string io_error_message(const std::error_code& error) {
    // The reader's own wording for a file that is not UTF-8 text.
    if (error == std::errc::illegal_byte_sequence) return "stream did not contain valid UTF-8";
    return platform::os_error_text(error);
}

// One entry of a folder listing, with what the listing could tell without a look of its own.
struct Listed {
    std::string name;
    std::optional<platform::fs::EntryType> type;  // none when the listing could not tell
    bool skill = false;                           // a folder holding a SKILL.md file (links followed)
};

// Paths this long are left to the path-based calls, which refuse them as they always did.
constexpr std::size_t kLongPath = 3800;
// Below this many subfolders a listing's skill tests run on the walk's own thread.
constexpr std::size_t kSpreadSkillTests = 64;

// Whether `folder` is a skill folder: a folder holding a SKILL.md file, links followed.
bool holds_skill_md(const path& folder) { return is_dir_followed(folder) && is_file_followed(folder / "SKILL.md"); }

// A skill folder the walk found. Its SKILL.md is read and its description built once the walk is
// done, side by side with the others; the outcome keeps its place among the walk's issues.
struct Found {
    path folder;
    std::optional<LinkContext> context;
    std::optional<records::ScannedSkill> skill{};
    std::optional<records::ScanIssue> issue{};
    std::exception_ptr thrown{};
};

class Walk {
public:
    Walk(path root, std::optional<std::string> tool_type, std::optional<path> library_root,
         const SkillManifestBuilder& manifest)
        : root_(std::move(root)),
          tool_type_(std::move(tool_type)),
          library_root_(std::move(library_root)),
          manifest_(manifest),
          stores_(foreign_stores()) {}

    // Lists the folders and finds the skill folders; none of them is read yet.
    void walk() {
        enter(root_, std::nullopt, std::nullopt);
        while (!frames_.empty()) step();
    }

    std::size_t found_count() const { return found_.size(); }

    // Reads found folder `i`'s SKILL.md and describes it. Different folders may be described side
    // by side; what one throws is kept for `finish`.
    void describe(std::size_t i) {
        Found& found = found_[i];
        try {
            describe_one(found);
        } catch (...) {
            found.thrown = std::current_exception();
        }
    }
    bool threw(std::size_t i) const { return found_[i].thrown != nullptr; }

    // The outcome once the found folders are described; the first throw in walk order is thrown.
    SkillDirScan finish() {
        for (const auto& found : found_)
            if (found.thrown) std::rethrow_exception(found.thrown);
        out_.skills.reserve(found_.size());
        for (auto& event : events_) {
            if (auto* at = std::get_if<std::size_t>(&event)) {
                Found& found = found_[*at];
                if (found.skill) out_.skills.push_back(std::move(*found.skill));
                else if (found.issue) out_.issues.push_back(std::move(*found.issue));
            } else {
                out_.issues.push_back(std::move(std::get<records::ScanIssue>(event)));
            }
        }
        stable_sort_skills(out_.skills, [](const auto& a, const auto& b) {
            if (a.name != b.name) return a.name < b.name;
            return a.path < b.path;
        });
        return std::move(out_);
    }

private:
    // One folder being listed. Its listing is read whole when it is entered (and the skill test of
    // each subfolder made relative to it), so no folder stays open while the walk goes deeper; the
    // entries are visited one by one after each entry's own walk, so skills and issues come out in
    // the order of a depth-first walk without deep recursion.
    struct Frame {
        path folder;
        std::optional<LinkContext> context;
        std::vector<Listed> entries{};
        std::optional<std::error_code> read_error{};  // met after `entries`
        std::size_t next = 0;
    };

    void issue(const path& at, const std::error_code& error, std::string_view code) {
        events_.emplace_back(scan_issue_from_io_error(at, error, code));
    }

    bool name_refused(std::string_view name) const {
        return tool_type_ ? name.starts_with('.') : is_ignored_dir_name(name);
    }

    // A folder's skill test (when the listing of its parent did not make it), then its listing.
    void enter(const path& folder, std::optional<LinkContext> context, std::optional<bool> skill) {
        if (!skill) skill = holds_skill_md(folder);
        if (*skill) {
            if (!folder.filename().empty()) {
                events_.emplace_back(found_.size());
                found_.push_back(Found{folder, std::move(context)});
                return;
            }
            // The file system's root holding a SKILL.md is listed rather than taken as a skill.
            if (auto text = read_utf8_file(folder / "SKILL.md"); !text) {
                issue(folder, text.error(), kUnreadableSkill);
                return;
            }
        }
        Frame frame{folder, std::move(context)};
        if (auto listed = list(frame); !listed) {
            issue(folder, listed.error(), kUnreadableDirectory);
            return;
        }
        frames_.push_back(std::move(frame));
    }

    // Reads the frame's listing. Each subfolder the walk will enter by its name (a real folder,
    // not a link) gets its skill test here, through the open folder.
    std::expected<void, std::error_code> list(Frame& frame) {
        TRY_ASSIGN(opened, platform::OpenFolder::open(frame.folder));
        const bool short_paths = frame.folder.native().size() < kLongPath;
        for (;;) {
            auto more = opened.read_entries([&](const platform::ListedName& name, auto type) {
                frame.entries.push_back(Listed{std::string(name.text()), type});
                // Learnt now for an entry the listing could not type: the open folder is at hand.
                if (!type) {
                    if (auto own = opened.status_of(name)) frame.entries.back().type = own->type;
                }
            });
            if (!more) {
                if (frame.entries.empty()) return std::unexpected(more.error());
                frame.read_error = more.error();
                break;
            }
            if (!*more) break;
        }
        if (!short_paths) return {};
        std::vector<std::size_t> tested;
        for (std::size_t i = 0; i < frame.entries.size(); ++i) {
            const Listed& entry = frame.entries[i];
            if (entry.type == platform::fs::EntryType::Directory && !name_refused(entry.name)) tested.push_back(i);
        }
        std::vector<std::exception_ptr> thrown(tested.size());
        const auto test = [&](std::size_t k) {
            try {
                Listed& entry = frame.entries[tested[k]];
                auto skill_md = opened.followed_status_at(entry.name + "/SKILL.md");
                entry.skill = skill_md && skill_md->type == platform::fs::EntryType::File;
            } catch (...) {
                thrown[k] = std::current_exception();
            }
        };
        // An agent's skill folder lists thousands of skills: their tests are spread over the pool.
        if (auto* pool = manifest_.pool(); pool && tested.size() >= kSpreadSkillTests) {
            sync::run_pool_batch(tested.size(), sync::pool_batch_threads(), *pool, test);
        } else {
            for (std::size_t k = 0; k < tested.size(); ++k) test(k);
        }
        for (const auto& error : thrown)
            if (error) std::rethrow_exception(error);
        return {};
    }

    void step() {
        Frame& frame = frames_.back();
        if (frame.next == frame.entries.size()) {
            if (frame.read_error) issue(frame.folder, *frame.read_error, kUnreadableDirectory);
            frames_.pop_back();
            return;
        }
        const Listed entry = std::move(frame.entries[frame.next++]);
        const path entry_path = frame.folder / entry.name;
        const auto context = frame.context;  // `frame` may move once a new folder is entered
        visit(entry, entry_path, context);
    }

    bool ignored_in_project(const path& entry) const {
        for (const auto& part : relative_components(entry, root_))
            if (is_ignored_dir_name(part)) return true;
        return false;
    }

    // Records `canonical`; false when it was followed before.
    bool first_visit(const path& canonical) { return visited_.insert(canonical.native()).second; }

    void visit(const Listed& listed, const path& entry, const std::optional<LinkContext>& context) {
        if (!tool_type_ && ignored_in_project(entry)) return;
        // A folder of the listing that is no link: its path is already canonical, and it lies
        // inside whatever the folder listing it lies in.
        if (entry.native().size() < kLongPath) {
            if (listed.type == platform::fs::EntryType::Directory) {
                if (!first_visit(entry) || name_refused(listed.name)) return;
                enter(entry, context, listed.skill);
                return;
            }
            if (listed.type == platform::fs::EntryType::File || listed.type == platform::fs::EntryType::Other) return;
        }
        const auto resolved = platform::fs::canonicalize_opened(entry);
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
            if (name_refused(name)) return;
            enter(canonical, context, std::nullopt);
            return;
        }
        if (!tool_type_) {
            events_.emplace_back(
                records::ScanIssue{lossy(entry), "link_outside_root", std::string(kLinkOutsideRootMessage)});
            return;
        }
        if (library_root_ && starts_with_components(canonical, *library_root_) && is_dir_followed(canonical)) {
            if (!first_visit(canonical) || name.starts_with('.')) return;
            enter(canonical, LinkContext{entry, canonical, LinkContext::Kind::Library, {}}, std::nullopt);
            return;
        }
        if (!context) {
            for (const auto& store : stores_) {
                if (!starts_with_components(canonical, store.folder)) continue;
                if (!first_visit(canonical) || !is_dir_followed(canonical) || name.starts_with('.')) return;
                enter(canonical, LinkContext{entry, canonical, LinkContext::Kind::ForeignStore, store.name},
                      std::nullopt);
                return;
            }
        }
        events_.emplace_back(
            records::ScanIssue{lossy(entry), "link_outside_root", std::string(kLinkOutsideRootMessage)});
    }

    // With the application's builder the folder's manifest comes first: its walk reads SKILL.md
    // whole, so the file is read again only when the build took nothing from disk (a cached
    // manifest) or failed. A builder of the caller's is only asked about readable skills.
    void describe_one(Found& found) const {
        Folder folder;
        std::optional<std::string> captured;
        const bool manifest_first = manifest_.pool() != nullptr;
        const auto describe_folder = [&] {
            if (manifest_) {
                if (auto built = manifest_.build(found.folder, folder.times, &captured)) {
                    folder.directory_hash = std::move(built->content_hash);
                    // The captured bytes are the ones this digest was taken over.
                    if (captured) {
                        auto file = std::find_if(built->files.begin(), built->files.end(),
                                                 [](const records::ManifestFile& f) { return f.path == "SKILL.md"; });
                        if (file != built->files.end()) folder.skill_md_hash = std::move(file->blob_hash);
                    }
                }
            } else {
                folder.times = latest_tree_modified_ms(found.folder);
            }
        };
        if (manifest_first) describe_folder();
        std::expected<std::string, std::error_code> text = std::unexpected(std::error_code{});
        if (!captured) text = read_utf8_file(found.folder / "SKILL.md");
        else if (text::is_valid_utf8(*captured)) text = std::move(*captured);
        else text = std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
        if (!text) {
            found.issue = scan_issue_from_io_error(found.folder, text.error(), kUnreadableSkill);
            return;
        }
        if (!manifest_first) describe_folder();
        found.skill = build_skill(found.folder, *text, found.context, std::move(folder));
    }

    // What the folder's own walk told.
    struct Folder {
        TreeTimes times{};
        std::optional<std::string> directory_hash{};
        std::optional<std::string> skill_md_hash{};  // of the SKILL.md bytes the walk captured
    };

    records::ScannedSkill build_skill(const path& folder, const std::string& text,
                                      const std::optional<LinkContext>& context, Folder described) const {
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
        skill.content_hash = described.skill_md_hash ? std::move(*described.skill_md_hash) : platform::sha256_hex(text);
        skill.directory_hash = std::move(described.directory_hash);
        const TreeTimes& times = described.times;
        skill.version = std::move(front.version);
        skill.description = std::move(front.description);
        skill.source = tool_type_ ? records::ScannedSkillSource::ToolInstalled : records::ScannedSkillSource::Project;
        if (!tool_type_) skill.project_root = portable_path_string(root_);
        if (context && context->kind == LinkContext::Kind::ForeignStore) skill.foreign_store = context->store;
        if (context && context->kind == LinkContext::Kind::Library && same_path(folder, context->target))
            skill.library_link = portable_path_string(context->target);
        skill.created_at = times.created_at;
        skill.modified_at = times.modified_at;
        return skill;
    }

    path root_;
    std::optional<std::string> tool_type_;
    std::optional<path> library_root_;
    const SkillManifestBuilder& manifest_;
    std::vector<ForeignStore> stores_;
    std::vector<Frame> frames_;
    std::unordered_set<std::string> visited_;
    // The walk's outcome in its order: an issue, or the index of a found skill folder.
    std::vector<std::variant<records::ScanIssue, std::size_t>> events_;
    std::vector<Found> found_;
    SkillDirScan out_;
};

}  // namespace

SkillManifestBuilder manifest_builder(desktop::ThreadPool& pool) {
    SkillManifestBuilder builder;
    builder.pool_ = &pool;
    return builder;
}

std::expected<records::SkillManifest, std::string> SkillManifestBuilder::build(
    const path& folder, TreeTimes& times, std::optional<std::string>* skill_md) const {
    if (pool_) return sync::build_skill_manifest(folder, *pool_, times, {&folder.native(), skill_md});
    if (skill_md) skill_md->reset();
    auto manifest = build_(folder);
    times = latest_tree_modified_ms(folder);
    return manifest;
}

std::vector<SkillDirScan> scan_skill_dir_roots(const std::vector<SkillDirRoot>& roots,
                                               const SkillManifestBuilder& manifest) {
    // Every root is walked before any skill folder is read, so the pool takes the skill folders
    // of all roots in one batch and is waited for once.
    std::vector<std::optional<Walk>> walks(roots.size());
    std::vector<SkillDirScan> out(roots.size());
    std::vector<std::exception_ptr> thrown(roots.size());
    const auto walk_root = [&](std::size_t r) {
        try {
            const SkillDirRoot& root = roots[r];
            auto canonical_root = platform::fs::canonicalize(root.root);
            if (!canonical_root) {
                out[r].issues.push_back(
                    scan_issue_from_io_error(root.root, canonical_root.error(), kUnreadableDirectory));
                return;
            }
            std::optional<path> canonical_library;
            if (root.library_root) {
                if (auto resolved = platform::fs::canonicalize(*root.library_root))
                    canonical_library = std::move(*resolved);
            }
            walks[r].emplace(std::move(*canonical_root), root.tool_type, std::move(canonical_library), manifest);
            walks[r]->walk();
        } catch (...) {
            thrown[r] = std::current_exception();
        }
    };
    // The roots are walked side by side too: each one's listings are its own.
    if (auto* pool = manifest.pool()) {
        sync::run_pool_batch(roots.size(), sync::pool_batch_threads(), *pool, walk_root);
    } else {
        for (std::size_t r = 0; r < roots.size() && !(r > 0 && thrown[r - 1]); ++r) walk_root(r);
    }
    for (const auto& error : thrown)
        if (error) std::rethrow_exception(error);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t r = 0; r < roots.size(); ++r)
        if (walks[r])
            for (std::size_t i = 0; i < walks[r]->found_count(); ++i) found.emplace_back(r, i);
    // Side by side on the pool with the application's builder, one after another with a builder
    // of the caller's, which stops at the first throw.
    const auto describe = [&](std::size_t k) { walks[found[k].first]->describe(found[k].second); };
    if (auto* pool = manifest.pool()) {
        sync::run_pool_batch(found.size(), sync::pool_batch_threads(), *pool, describe);
    } else {
        for (std::size_t k = 0; k < found.size(); ++k) {
            describe(k);
            if (walks[found[k].first]->threw(found[k].second)) break;
        }
    }
    for (std::size_t r = 0; r < roots.size(); ++r)
        if (walks[r]) out[r] = walks[r]->finish();
    return out;
}

SkillDirScan scan_skill_dirs(const path& root, const std::optional<std::string>& tool_type,
                             const std::optional<path>& library_root, const SkillManifestBuilder& manifest) {
    return std::move(scan_skill_dir_roots({{root, tool_type, library_root}}, manifest).front());
}

records::ScanResult scan_skill_roots(const std::vector<std::string>& roots, const SkillManifestBuilder& manifest) {
    records::ScanResult result;
    std::vector<SkillDirRoot> requests;
    requests.reserve(roots.size());
    for (const auto& root : roots) requests.push_back({path(root), std::nullopt, std::nullopt});
    for (auto& scan : scan_skill_dir_roots(requests, manifest)) {
        std::move(scan.skills.begin(), scan.skills.end(), std::back_inserter(result.skills));
        std::move(scan.issues.begin(), scan.issues.end(), std::back_inserter(result.issues));
    }
    stable_sort_skills(result.skills, [](const auto& a, const auto& b) {
        if (a.name != b.name) return a.name < b.name;
        if (a.agent_tool_type != b.agent_tool_type) return a.agent_tool_type < b.agent_tool_type;
        return a.path < b.path;
    });
    return result;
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
