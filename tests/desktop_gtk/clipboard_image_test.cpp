// What "plugin:clipboard-manager|write_image" accepts: a PNG, JPEG, GIF, WebP or TIFF image within
// the size limits; anything else is refused with a reason instead of reaching the clipboard.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/gtk_plugins.hpp"

namespace {

std::vector<std::uint8_t> encoded_png(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    std::vector<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(buffer),
                                    reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

TEST(ClipboardImage, DecodesAnEncodedPosterToItsSize) {
    auto size = desktop::clipboard_image_size(encoded_png(760, 1120));
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(size->width, 760);
    EXPECT_EQ(size->height, 1120);
}

TEST(ClipboardImage, RefusesWhatIsNotAWholeImage) {
    auto png = encoded_png(4, 4);
    std::vector<std::uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // Formats no page sends: a BMP (whose header could claim gigabytes for itself) and an SVG.
    std::vector<std::uint8_t> huge_bmp_header{'B', 'M', 0x46, 0x04, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0xff};
    huge_bmp_header.resize(1100, 0xff);
    const std::string svg_text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
    const std::vector<std::uint8_t> svg(svg_text.begin(), svg_text.end());
    const Case cases[] = {{"empty", {}},
                          {"text", text},
                          {"truncated PNG", truncated},
                          {"BMP", huge_bmp_header},
                          {"SVG", svg}};
    for (const auto& c : cases) {
        auto size = desktop::clipboard_image_size(c.bytes);
        EXPECT_FALSE(size.has_value()) << c.what;
    }
}

TEST(ClipboardImage, RefusesImagesLargerThanTheLimitBeforeDecodingThem) {
    // A GIF whose logical screen is 65297 x 65535: its loader would allocate the whole screen.
    std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '7', 'a', 0x11, 0xff, 0xff, 0xff, 0x80, 0, 0};
    gif.resize(827, 0xff);
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {{"PNG 12001 x 1", encoded_png(12001, 1)},
                                                                       {"GIF screen 65297 x 65535", gif}};
    for (const auto& [what, bytes] : cases) {
        auto size = desktop::clipboard_image_size(bytes);
        ASSERT_FALSE(size.has_value()) << what;
        EXPECT_EQ(size.error(), "the image is too large") << what;
    }
}

}  // namespace
