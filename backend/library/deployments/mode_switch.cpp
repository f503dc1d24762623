/*
 * Switches one deployment between a link to the library folder and a real copy of it. The current
 * target is checked and parked beside itself, the other form is built in its place, and only then
 * is the row written; the parked entry is deleted last. A failure before the row is written puts
 * the parked entry back, so disk and row keep agreeing. Copies are first gathered in a hidden
 * folder and renamed into place whole, with pool threads helping when the skill is large.
 */
#include "backend/library/deployments/mode_switch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_support.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/links.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace {

using records::DeploymentMode;
using std::filesystem::path;

// Everything both directions need, gathered before the target is touched. The manifest decides
// which files are copied, and its digest is the one recorded.
struct SwitchPlace {
    path library_folder;
    records::SkillManifest manifest;
    path target;
    PlaceParts parts;
};

struct FileCopy {
    // Points into the manifest held by the SwitchPlace, which outlives the copying; it is used
    // only for the error text.
    const std::string* manifest_path;
    path from;
    path to;
};

// Files copied by the calling thread and, for a large skill, by helpers of the compute pool; the
// first failing file in manifest order is the one reported.
class CopyBatch {
public:
    CopyBatch(const std::vector<FileCopy>& copies, const platform::fs::FsSteps& steps)
        : copies_(copies), count_(copies.size()), steps_(steps), errors_(copies.size()) {}

    // A helper that starts after wait() returned finds nothing left and touches no copy.
    void work() {
        const std::size_t count = count_;
        // Each thread takes the next free index, so no file is copied twice. The counter runs past
        // the end once per thread: with 3 files and 2 threads it stops at 5.
        for (std::size_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) {
            const auto& copy = copies_[i];
            if (auto copied = steps_.copy_file(copy.from, copy.to); !copied)
                errors_[i] = fmt::format("无法复制 {}: {}", *copy.manifest_path,
                                         platform::os_error_text(copied.error()));
            // Failed copies count as done too, otherwise wait() would not return. fetch_add gives
            // the value before the addition, so with 3 files only the thread that receives 2 sees
            // 2 + 1 == 3 and notifies.
            if (done_.fetch_add(1) + 1 == count) {
                // done_ changes outside the mutex. Taking the lock before notifying keeps the
                // signal from falling between the waiter's test and its sleep, where it would be
                // lost.
                const std::lock_guard lock(mutex_);
                all_done_.notify_all();
            }
        }
    }
    // Waits only for files some thread has taken; a taken file always finishes.
    std::expected<void, std::string> wait() {
        std::unique_lock lock(mutex_);
        // An empty list returns at once, since 0 of 0 files are done.
        all_done_.wait(lock, [this] { return done_.load() == count_; });
        for (auto& error : errors_)
            if (error) return std::unexpected(std::move(*error));
        return {};
    }

private:
    // Refers to the caller's vector, which may be gone when a late helper runs. That is why the
    // number of files is kept separately and the vector is not asked for its size.
    const std::vector<FileCopy>& copies_;
    const std::size_t count_;
    const platform::fs::FsSteps& steps_;
    // One slot per file, written only by the thread that took that index and read after all files
    // are done, so the slots need no lock.
    std::vector<std::optional<std::string>> errors_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::mutex mutex_;
    std::condition_variable all_done_;
};

// 8,388,608 bytes. From this size on, a skill with at least two files is copied with helpers.
constexpr std::uint64_t kParallelCopyBytes = 8U * 1024U * 1024U;

std::expected<void, std::string> copy_files(const std::vector<FileCopy>& copies, std::uint64_t bytes,
                                            desktop::ThreadPool& pool, const platform::fs::FsSteps& steps) {
    // Shared ownership keeps the counters alive for helpers that the pool starts after this
    // function has returned.
    auto batch = std::make_shared<CopyBatch>(copies, steps);
    if (copies.size() >= 2 && bytes >= kParallelCopyBytes) {
        // The calling thread is one of the workers, hence the minus one: 8 hardware threads and 3
        // files give 2 helpers. hardware_concurrency may answer 0, and raising it to 1 keeps the
        // subtraction from wrapping around.
        const std::size_t helpers = std::min<std::size_t>(std::max(1U, std::thread::hardware_concurrency()),
                                                          copies.size()) -
                                    1;
        for (std::size_t i = 0; i < helpers; ++i) pool.submit([batch] { batch->work(); });
    }
    // The caller copies as well, so the work gets done even if the pool is too busy to start a
    // helper.
    batch->work();
    return batch->wait();
}

// The library folder's listed files copied into a hidden sibling of the (emptied) target, which
// is then renamed into place. Files are streamed from disk to disk rather than held in memory: a
// switch may copy a skill of hundreds of megabytes.
std::expected<void, std::string> copy_library_folder_to(const SwitchPlace& place, desktop::ThreadPool& pool,
                                                        const platform::fs::FsSteps& steps) {
    namespace fs = platform::fs;
    if (auto made = steps.create_directories(place.parts.parent); !made)
        return std::unexpected(fmt::format("无法创建目标目录 {}: {}", text::path_to_text_lossy(place.parts.parent),
                                           platform::os_error_text(made.error())));
    TRY(sync::check_copy_paths(place.library_folder, place.target));
    // The stage lies in the target's own parent so that the final step is a rename within one
    // folder. The new UUID keeps attempts from sharing a stage.
    const path stage = place.parts.parent / fmt::format("{}{}", sync::swap_stage_prefix, platform::new_uuid_text());
    // Inside this lambda TRY leaves only the lambda, so every failure while staging reaches the
    // single clean-up below.
    const auto staged = [&]() -> std::expected<void, std::string> {
        TRY(steps.create_directories(stage));
        std::vector<FileCopy> copies;
        copies.reserve(place.manifest.files.size());
        std::uint64_t bytes = 0;
        for (const auto& file : place.manifest.files) {
            // Checked before the path is joined, because an absolute path or one with ".." would
            // lead out of the stage and the library folder.
            TRY(sync::check_manifest_path_safe(file.path));
            path to = stage / file.path;
            TRY(steps.create_directories(to.parent_path()));
            copies.push_back({&file.path, place.library_folder / file.path, std::move(to)});
            bytes += file.size;
        }
        return copy_files(copies, bytes, pool, steps);
    }();
    if (!staged) {
        (void)steps.remove_all(stage);
        return std::unexpected(fmt::format("覆盖暂存失败，已清理临时目录: {}", staged.error()));
    }
    // The rename does not overwrite, so the caller must have moved the old entry away. Something
    // that has appeared at the target meanwhile makes the switch fail and is left alone.
    if (auto moved = steps.rename_noreplace(stage, place.target); !moved) {
        (void)steps.remove_all(stage);
        return std::unexpected(fmt::format("覆盖替换失败: {}", platform::os_error_text(moved.error())));
    }
    return {};
}

std::expected<void, std::string> link_to_copy(db::Connection& c, const records::SkillDeploymentRecord& row,
                                              const SwitchPlace& place, desktop::ThreadPool& pool,
                                              const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(place.target, place.library_folder));
    // A missing target is accepted because the copy is built from the library, not from the link.
    // Any other entry may hold content of the user's and is refused.
    if (occupancy != sync::TargetOccupancy::Absent && occupancy != sync::TargetOccupancy::LinkToSource)
        return std::unexpected(std::string("软链目标已断裂或被替换，请先完成链接修复处置，再切换为复制"));
    TRY_ASSIGN(parked, sync::stage_beside_target(place.target, switch_stage_prefix, steps));
    auto copied = copy_library_folder_to(place, pool, steps);
    if (!copied) {
        // copy_library_folder_to has already tried to remove its stage, so only the old link has
        // to go back.
        if (parked) sync::restore_staged_entries({{place.target, *parked}}, steps);
        return std::unexpected(std::move(copied.error()));
    }
    if (auto w = db::record_deployment_mode_switch(c, row.id, DeploymentMode::Copy, place.manifest.content_hash,
                                                   std::nullopt);
        !w) {
        // The built entry is a real folder, so the probe is given no expected link source.
        remove_built_and_restore(place.target, std::nullopt, parked, steps);
        return std::unexpected(database_text(w.error()));
    }
    delete_parked_after_commit(parked, steps);
    return {};
}

std::expected<void, std::string> copy_to_link(db::Connection& c, const records::SkillDeploymentRecord& row,
                                              const SwitchPlace& place, desktop::ThreadPool& pool,
                                              const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(copy, sync::build_skill_manifest(place.target, pool));
    // The comparison is with the library's present content, not the digest deployed last. A copy
    // that is merely behind, holding A while the library holds B, is therefore refused as well as
    // an edited one.
    if (copy.content_hash != place.manifest.content_hash)
        return std::unexpected(std::string("目标副本与库内容不一致，无法转为链接，请先对齐"));
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(place.target, std::nullopt));
    TRY(sync::guard_target_replacement(occupancy, sync::ReplaceAuthority::record(DeploymentMode::Copy)));
    TRY(sync::check_copy_paths(place.library_folder, place.target));
    // The copy stays parked until the row is written, since a failed link or write needs it back.
    TRY_ASSIGN(parked, sync::stage_beside_target(place.target, switch_stage_prefix, steps));
    auto linked = sync::relink_skill_folder(place.library_folder, place.parts.parent, place.parts.name, false, steps);
    if (!linked) {
        if (parked) sync::restore_staged_entries({{place.target, *parked}}, steps);
        return std::unexpected(std::move(linked.error()));
    }
    // Records the mode that the link call reports, together with the digest both sides were found
    // to share.
    if (auto w = db::record_deployment_mode_switch(c, row.id, linked->mode, place.manifest.content_hash, std::nullopt);
        !w) {
        remove_built_and_restore(place.target, place.library_folder, parked, steps);
        return std::unexpected(database_text(w.error()));
    }
    delete_parked_after_commit(parked, steps);
    return {};
}

}  // namespace

std::expected<void, std::string> apply_deployment_mode_switch(db::Connection& c, const path& library_root,
                                                              std::string_view library_skill_id,
                                                              std::string_view deployment_id, DeploymentMode mode,
                                                              desktop::ThreadPool& pool,
                                                              const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(skill, load_skill_or_refuse(c, library_skill_id));
    TRY_ASSIGN(row, load_skill_deployment(c, skill.id, deployment_id));
    // A deployment already in the wanted mode succeeds without looking at the disk. The lookups
    // come first, so unknown ids are refused even then.
    if (row.mode == mode) return {};
    TRY_ASSIGN(library_folder, join_library_rel_path(library_root, skill.rel_path));
    TRY_ASSIGN(manifest, sync::build_skill_manifest(library_folder, pool));
    const path target(row.target_path);
    TRY_ASSIGN(parts, split_place(target));
    const SwitchPlace place{std::move(library_folder), std::move(manifest), target, std::move(parts)};
    return mode == DeploymentMode::Copy ? link_to_copy(c, row, place, pool, steps)
                                        : copy_to_link(c, row, place, pool, steps);
}

}  // namespace orvane_lib::library
