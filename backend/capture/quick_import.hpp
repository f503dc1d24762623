// The quick-import window: screen captures watched on the clipboard, the link input, numbered
// deliveries to the window's page (queued until the page is ready, shown once acknowledged or
// after a short wait), and the window's size and place.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/capture/capture_state.hpp"
#include "desktop/app.hpp"

namespace orvane_lib::capture {

inline constexpr const char* kQuickImportLabel = "quick-import";
inline constexpr double kWindowWidth = 360;
inline constexpr double kFullHeight = 280;
inline constexpr double kLinkBarHeight = 48;
inline constexpr double kAnchorMargin = 12;

// Starts a screen capture on a thread of its own and returns at once.
void start_quick_capture(desktop::App& app);
// The capture thread's work: starts the area capture tool and waits for a new clipboard image.
void run_screen_capture(desktop::App& app, std::uint64_t capture_number);
// The area capture command: QUILLMERE_SCREENCLIP split at blanks, else gnome-screenshot.
std::vector<std::string> screen_clip_command();
// SHA-256 over width (LE32), height (LE32) and the RGBA bytes.
std::string clipboard_image_fingerprint(const desktop::ClipboardImage& image);

void open_link_input(desktop::App& app);
void deliver_capture_completed(desktop::App& app, std::optional<AnchorPoint> anchor);
void report_capture_failed(desktop::App& app, const std::string& error);
// On the main thread.
void hide_quick_import_window(desktop::App& app);
std::expected<void, std::string> ensure_quick_import_window(desktop::App& app);

// Where the window of `height` logical pixels goes beside the anchor: on the anchor's monitor,
// 12 logical pixels off, to the left or above where it would pass the monitor's edge, clamped
// inside it. nullopt when the anchor lies on no monitor.
std::optional<std::pair<int, int>> place_quick_import_window(AnchorPoint anchor, double height,
                                                             const std::vector<desktop::MonitorInfo>& monitors);

// The page's calls, on the main thread.
void quick_import_ready(desktop::App& app);
void quick_import_delivery_ack(desktop::App& app, std::uint64_t seq);
void quick_import_relayout(desktop::App& app, double height, std::optional<std::uint64_t> seq);
void quick_link_expand(desktop::App& app, bool pinned);
void quick_import_close(desktop::App& app, bool only_if_unfocused);

}  // namespace orvane_lib::capture
