/*
 * Moves content aside under a time-stamped name by trying numbered names until a rename succeeds.
 * The rename itself detects a taken name, so no separate existence test can go stale between look
 * and move.
 */
#include "backend/library/core/kept_folders.hpp"

#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "backend/text/try.hpp"

namespace orvane_lib::library {

std::expected<std::filesystem::path, std::error_code> move_into_kept_folder(const std::filesystem::path& from,
                                                                            const std::filesystem::path& kept_dir,
                                                                            std::string_view name,
                                                                            const platform::fs::FsSteps& steps) {
    TRY(steps.create_directories(kept_dir));
    // The stamp is taken once, so all attempts share it and differ only in their number.
    const auto stamp = fmt::format("{:%Y%m%d-%H%M%S}", fmt::localtime(std::time(nullptr)));
    constexpr int kAttempts = 100;
    for (int n = 1;; ++n) {
        const auto place = kept_dir /
                           (n == 1 ? fmt::format("{}-{}", name, stamp) : fmt::format("{}-{}-{}", name, stamp, n));
        auto moved = steps.rename_noreplace(from, place);
        if (moved) return place;
        // Only a taken name is worth another try. Names run from the plain one through "-100";
        // after that the file_exists error is returned.
        if (moved.error() != std::errc::file_exists || n >= kAttempts) return std::unexpected(moved.error());
    }
}

}  // namespace orvane_lib::library
