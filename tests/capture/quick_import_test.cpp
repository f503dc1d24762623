// The quick-import window's pure rules: when a clipboard image counts as new, and where the window
// stands beside its anchor.
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backend/capture/quick_import.hpp"

namespace {

namespace cap = orvane_lib::capture;

// The two images hold identical bytes and differ only in their dimensions, so a hash of the pixels
// alone would confuse them.
TEST(CaptureFingerprint, SizeAndPixelsBothCount) {
    const desktop::ClipboardImage wide{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    const desktop::ClipboardImage tall{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    auto changed = wide;
    changed.rgba[7] = 9;
    EXPECT_NE(cap::clipboard_image_fingerprint(wide), cap::clipboard_image_fingerprint(tall));
    EXPECT_NE(cap::clipboard_image_fingerprint(wide), cap::clipboard_image_fingerprint(changed));
    EXPECT_EQ(cap::clipboard_image_fingerprint(wide), cap::clipboard_image_fingerprint(wide));
}

TEST(QuickImportPlacement, BesideTheAnchorInsideItsMonitor) {
    const std::vector<desktop::MonitorInfo> one{{0, 0, 1920, 1080, 1.0}};
    const std::vector<desktop::MonitorInfo> two{{0, 0, 1920, 1080, 1.0}, {1920, -200, 2560, 1440, 2.0}};
    using Position = std::optional<std::pair<int, int>>;
    // At scale 1 the window is 360 wide with a gap of 12. It goes right of and below the anchor
    // when it fits, otherwise left or above: 1900 - 12 - 360 = 1528 and 1060 - 12 - 280 = 768. The
    // top never goes above the monitor's edge. On the second monitor gap, width and height double:
    // 4400 - 24 - 720 = 3656 and 1200 - 24 - 560 = 616. In the last row 112.5 becomes 113, which
    // rounding half to even would make 112.
    struct Case {
        const char* what;
        std::vector<desktop::MonitorInfo> monitors;
        cap::AnchorPoint anchor;
        double height;
        Position position;
    } cases[] = {
        {"bottom right", one, {1900, 1060}, 280, std::pair{1528, 768}},
        {"top left", one, {100, 100}, 280, std::pair{112, 112}},
        {"off every monitor", one, {-5, 100}, 280, std::nullopt},
        {"right edge is exclusive", one, {1920, 100}, 280, std::nullopt},
        {"below when it fits", one, {1900, 200}, 280, std::pair{1528, 212}},
        {"clamped at the top", one, {1900, 100}, 1000, std::pair{1528, 0}},
        {"taller than the monitor", one, {500, 500}, 2000, std::pair{512, 0}},
        {"scaled second monitor", two, {4400, 1200}, 280, std::pair{3656, 616}},
        {"half rounds away from zero", one, {100.5, 100.25}, 280, std::pair{113, 112}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cap::place_quick_import_window(c.anchor, c.height, c.monitors), c.position) << c.what;
}

}  // namespace
