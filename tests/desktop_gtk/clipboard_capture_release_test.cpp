// A screen capture read from the clipboard is held for the page only until the page releases it:
// "plugin:resources|close" empties the store, and nothing is held when the clipboard had no image.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "desktop/app.hpp"
#include "desktop/gtk_plugins.hpp"
#include "desktop/headless_host.hpp"

namespace {

class CaptureRelease : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::Builder builder;
        builder.plugin(desktop::make_clipboard_plugin());
        builder.plugin(desktop::make_image_plugin());
        builder.plugin(desktop::make_resources_plugin());
        ASSERT_TRUE(host.start(std::move(builder)));
    }

    desktop::Reply call(const std::string& command, desktop::Json args = desktop::Json::object()) {
        desktop::Payload payload;
        payload.body = std::move(args);
        auto reply = host.invoke(command, std::move(payload), "quick-import", std::chrono::seconds(10));
        EXPECT_TRUE(reply) << command << " was left without an answer";
        return reply.value_or(desktop::Reply{});
    }

    desktop::HeadlessHost host;
};

TEST_F(CaptureRelease, ACaptureIsHeldUntilThePageReleasesIt) {
    // 2 x 1 pixels: red, then half-transparent blue.
    host.set_clipboard_image(
        std::optional<desktop::ClipboardImage>(desktop::ClipboardImage{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}}));

    auto read = call("plugin:clipboard-manager|read_image");
    ASSERT_TRUE(read.ok) << read.error;
    const auto rid = desktop::Json::parse(read.json);
    EXPECT_EQ(desktop::held_image_count(), 1U);
    EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}).json, R"({"height":1,"width":2})");
    EXPECT_EQ(call("plugin:image|rgba", {{"rid", rid}}).json, "[255,0,0,255,0,0,255,128]");

    auto closed = call("plugin:resources|close", {{"rid", rid}});
    ASSERT_TRUE(closed.ok) << closed.error;
    EXPECT_EQ(desktop::held_image_count(), 0U);
    auto gone = call("plugin:image|size", {{"rid", rid}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, "image not found");
    // A second release of the same capture is harmless: the page releases on every path.
    EXPECT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok);
}

TEST_F(CaptureRelease, AnEmptyOrUnreadableClipboardHoldsNothing) {
    host.set_clipboard_image(std::optional<desktop::ClipboardImage>{});
    auto empty = call("plugin:clipboard-manager|read_image");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.error, "the clipboard holds no image");
    host.set_clipboard_image(std::unexpected(std::string("no clipboard")));
    auto failed = call("plugin:clipboard-manager|read_image");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "no clipboard");
    EXPECT_EQ(desktop::held_image_count(), 0U);
}

}  // namespace
