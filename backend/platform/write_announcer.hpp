// A process-wide listener told, before a mutating step of the file-system layer runs, which
// entries the step is about to create, replace or remove: the functions of fs.hpp (and so every
// FsSteps) that create, rename, remove, copy, write or link, and the atomic file replacements built
// beside them. The scan watcher installs one, so that the application's own writes into watched
// folders are not reported back as outside changes, and no write path above this layer has to
// remember to say so. Without a listener nothing is told.
#pragma once

#include <filesystem>
#include <vector>

namespace orvane_lib::platform::fs {

// Never fails, and must not write through this layer itself.
using WriteAnnouncer = void (*)(const std::vector<std::filesystem::path>& paths);
// nullptr removes the listener.
void set_write_announcer(WriteAnnouncer announcer);
// Called by the layer before such a step; the paths are built only when a listener is set.
void announce_write(const std::filesystem::path& path);
void announce_writes(const std::filesystem::path& first, const std::filesystem::path& second);

}  // namespace orvane_lib::platform::fs
