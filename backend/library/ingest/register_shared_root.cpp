/*
 * Walks the canonical form of the shared root and inserts a library row for each skill folder that
 * lacks one, collecting problems as issues instead of failing. A queue of folders drives the walk:
 * visit lists one folder, filters its entries and either hands a child to register_folder or
 * queues it for a later visit. register_folder checks the relative path, looks for an existing
 * row, reads the manifest and inserts. Issues and the count of new rows build up across visits,
 * and run moves the issues out, so a walk object serves one run.
 */
#include "backend/library/ingest/register_shared_root.hpp"

#include <algorithm>
#include <deque>
#include <string>

#include <fmt/format.h>

#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/library_entity_manifest.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/manifest_walk.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

auto shared_root_log() { return desktop::log::target("orvane_lib::library::register"); }

struct WalkItem {
    path folder;
    std::string rel_path;  // empty for the root
    std::size_t depth = 0;
};

class SharedRootWalk {
public:
    SharedRootWalk(db::Connection& c, path root, desktop::ThreadPool& pool)
        : c_(c), root_(std::move(root)), pool_(pool) {}

    // Items join at the back and leave at the front, so shallow skill folders get their rows
    // before deeper ones when the limit is reached.
    std::vector<records::ScanIssue> run() {
        std::deque<WalkItem> queue{{root_, "", 0}};
        while (!queue.empty()) {
            const WalkItem item = std::move(queue.front());
            queue.pop_front();
            visit(item, queue);
        }
        return std::move(issues_);
    }

private:
    void visit(const WalkItem& item, std::deque<WalkItem>& queue) {
        auto listing = fs::list_dir(item.folder);
        if (!listing) {
            // Only a failure on the root is reported; a deeper folder that cannot be listed drops
            // out with its subtree, without an issue.
            if (item.depth == 0)
                issue(text::path_to_display_string(shown(root_)), "unreadable_directory",
                      fmt::format("无法读取共享库根目录: {}", platform::os_error_text(listing.error())));
            return;
        }
        // Entries that could not be read are simply not in the listing.
        auto& entries = listing->entries;
        // Sorting makes it repeatable which folders get a row before the limit is reached.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const auto& entry : entries) {
            // Once the limit is reached nothing more is registered or queued, so the loop in run
            // ends after the folders already waiting have been listed.
            if (registered_ >= kSharedRootRegistrationLimit) continue;
            const path entry_path = item.folder / entry.name;
            if (!text::is_valid_utf8(entry.name)) continue;
            if (entry.name.starts_with('.')) {
                shared_root_log()->debug("共享库登记跳过隐藏目录: {}", shown(entry_path));
                continue;
            }
            if (sync::is_dependency_cache_dir_name(entry.name)) {
                shared_root_log()->debug("共享库登记跳过依赖/缓存目录: {}", shown(entry_path));
                continue;
            }
            auto type = fs::entry_type(entry_path);
            if (!type) {
                issue(shown(entry_path), "unreadable_skill", platform::os_error_text(type.error()));
                continue;
            }
            if (*type == fs::EntryType::Link) {
                // Links deeper in the tree are passed over silently, as is a root link that
                // link_target_in_spaces accepts.
                if (item.depth == 0 && !link_target_in_spaces(root_, entry_path))
                    issue(text::path_to_display_string(shown(entry_path)), "shared_root_link_skipped",
                          "共享库根内的链接不登记为库技能");
                continue;
            }
            if (*type != fs::EntryType::Directory) continue;
            std::string rel_path = item.rel_path.empty() ? entry.name : item.rel_path + "/" + entry.name;
            // With a search depth of 5, folders at depths 0 to 4 are listed: a/b/c/d is queued and
            // its child a/b/c/d/e can still be registered, but e is not searched further when it
            // has no SKILL.md.
            if (fs::is_file_followed(entry_path / "SKILL.md")) register_folder(entry_path, rel_path, entry.name);
            else if (item.depth + 1 < kSharedRootSearchDepth)
                queue.push_back({entry_path, std::move(rel_path), item.depth + 1});
        }
    }

    void register_folder(const path& folder, const std::string& rel_path, const std::string& name) {
        // A Linux name may hold ":" or "\", which a stored rel_path must not: such a row could
        // never be joined back onto the root.
        auto joined = join_library_rel_path(root_, rel_path);
        if (!joined || !fs::same_path(*joined, folder)) {
            issue(shown(folder), "unreadable_skill",
                  fmt::format("共享库目录路径无法登记为库路径: {}", joined ? rel_path : joined.error()));
            return;
        }
        auto existing = db::find_library_skill_by_rel_path(c_, rel_path);
        if (!existing) {
            issue(shown(folder), "unreadable_skill", existing.error().to_string());
            return;
        }
        // A known folder keeps its row as it is, even if its content has changed, so a repeated
        // run adds no second row.
        if (*existing) return;
        auto record = read_library_entity_manifest(folder, rel_path, name, pool_);
        if (!record) {
            issue(shown(folder), "unreadable_skill", record.error());
            return;
        }
        if (auto inserted = db::insert_library_skill(c_, *record); !inserted) {
            issue(shown(folder), "unreadable_skill", inserted.error().to_string());
            return;
        }
        // The audit event follows the insert and its result is discarded: a failed audit write
        // neither undoes the row nor yields an issue.
        records::json::Value metadata = records::json::Value::object();
        metadata["slug"] = record->slug;
        metadata["relPath"] = record->rel_path;
        metadata["path"] = shown(folder);
        metadata["contentHash"] = record->content_hash;
        (void)db::record_audit_event(c_, db::AuditOperation::LibraryRegisterShared, db::kAuditResourceLibrarySkill,
                                     record->id, db::kAuditResultSuccess, std::nullopt, metadata);
        // Known and failed folders do not count towards the limit: with 1200 valid new folders,
        // three runs in a row add 500, 500 and 200 rows.
        ++registered_;
    }

    void issue(std::string where, std::string code, std::string message) {
        issues_.push_back({std::move(where), std::move(code), std::move(message)});
    }

    db::Connection& c_;
    path root_;
    desktop::ThreadPool& pool_;
    std::vector<records::ScanIssue> issues_;
    std::size_t registered_ = 0;
};

}  // namespace

std::vector<records::ScanIssue> register_shared_library_root(db::Connection& c, const path& library_root,
                                                             desktop::ThreadPool& pool) {
    auto root = fs::canonicalize(library_root);
    // A root that cannot be resolved, for instance because it does not exist, gives an empty list
    // and no issue.
    if (!root) return {};
    return SharedRootWalk(c, std::move(*root), pool).run();
}

}  // namespace orvane_lib::library
