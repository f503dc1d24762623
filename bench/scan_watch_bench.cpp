// The delay from a change on disk to the scan watcher's queue (the change watcher's thread, the
// handler's filtering, the hand-over to the debouncer), against a bare inotify read loop that
// waits for the same change in the benchmark's own thread. Each iteration touches one file's
// times (a single attribute event) and waits for it to arrive.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/platform/uuid.hpp"
#include "backend/watcher/scan_watcher.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane_lib;

struct TouchedFolder {
    fs::path folder = fs::temp_directory_path() / ("quillmere-watch-" + platform::new_uuid_text());
    fs::path file = folder / "SKILL.md";
    TouchedFolder() {
        fs::create_directories(folder);
        std::ofstream(file) << "---\n---\n";
    }
    ~TouchedFolder() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void touch() const { ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0); }
};

void BM_ScanWatchDelayToQueue(benchmark::State& state) {
    TouchedFolder at;
    watcher::ScanEventQueue queue;
    auto made = platform::ChangeWatcher::create(
        [&queue](const std::expected<platform::ChangeEvent, std::string>& event) {
            watcher::forward_scan_watch_event(queue, event);
        });
    if (!made || !(*made)->watch(at.folder, true)) {
        state.SkipWithError("cannot watch");
        return;
    }
    std::string path;
    for (auto _ : state) {
        at.touch();
        if (queue.pop(path, watcher::SuppressionClock::now() + std::chrono::seconds(5)) !=
            watcher::ScanEventQueue::Next::Path) {
            state.SkipWithError("no event");
            return;
        }
    }
}
BENCHMARK(BM_ScanWatchDelayToQueue)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareInotifyDelay(benchmark::State& state) {
    TouchedFolder at;
    const int fd = ::inotify_init1(IN_CLOEXEC);
    constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    if (fd < 0 || ::inotify_add_watch(fd, at.folder.c_str(), mask) < 0) {
        state.SkipWithError("cannot watch");
        return;
    }
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (auto _ : state) {
        at.touch();
        if (::read(fd, buffer.data(), buffer.size()) <= 0) {
            state.SkipWithError("no event");
            break;
        }
    }
    ::close(fd);
}
BENCHMARK(BM_BareInotifyDelay)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
