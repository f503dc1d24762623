// Windows are hidden instead of closed, and the tray menu drives the program.
#include <gtest/gtest.h>

#include "backend/lib/builder.hpp"
#include "backend/lib/windows.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using orvane_lib::lib::refresh_tray_capture_item_text;
using orvane_lib::lib::refresh_tray_link_item_text;

// Drives the tray menu and the window handling of a started application through the headless host,
// which records the events sent to windows. The fixture starts the full application for each test,
// and the tests then choose menu items, refresh item texts or pass close requests to the handler.
// They judge the result by the menu texts, the recorded events, window visibility and the exit
// code. The final test avoids the fixture because it needs a host without the tray items.
class TrayAndWindows : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::log::init({.directory = {}, .console = false});
        ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    }
    std::vector<std::string> menu_texts() {
        std::vector<std::string> out;
        auto menu = host.tray_menu();
        // Separators become "---", so one comparison covers both the texts and the grouping.
        // value() throws when there is no tray menu.
        for (const auto& item : menu.value()) out.push_back(item.separator ? "---" : item.text);
        return out;
    }
    testsupport::TempHome home;
    desktop::HeadlessHost host;
};

TEST_F(TrayAndWindows, TheMenuReadsInDisplayOrderWithTheDefaultShortcuts) {
    ASSERT_TRUE(host.tray_menu());
    EXPECT_EQ(menu_texts(), (std::vector<std::string>{"打开应用", "截图导入技能  Alt+X", "链接导入技能  Alt+L", "---",
                                                      "偏好设置", "意见反馈", "---", "退出"}));
}

TEST_F(TrayAndWindows, ShortcutsAppearAfterTwoSpacesAndGoAwayAgain) {
    refresh_tray_capture_item_text(host.app(), "Alt+X");
    refresh_tray_link_item_text(host.app(), "Alt+L");
    auto texts = menu_texts();
    EXPECT_EQ(texts[1], "截图导入技能  Alt+X");
    EXPECT_EQ(texts[2], "链接导入技能  Alt+L");
    // Without a shortcut the two separating spaces go as well, leaving the bare text.
    refresh_tray_link_item_text(host.app(), std::nullopt);
    EXPECT_EQ(menu_texts()[2], "链接导入技能");
}

TEST_F(TrayAndWindows, FeedbackAndPreferencesReachMainAndQuitEndsWithZero) {
    host.choose_tray_item("feedback");
    host.choose_tray_item("preferences");
    // An unknown id is ignored, so the count below stays at two events.
    host.choose_tray_item("no-such-item");
    auto events = host.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].label, "main");
    EXPECT_EQ(events[0].event, "tray://action");
    // The payload is JSON text, which is why the string keeps its quotes.
    EXPECT_EQ(events[0].payload, "\"feedback\"");
    EXPECT_EQ(events[1].payload, "\"preferences\"");
    EXPECT_FALSE(host.exit_code());
    host.choose_tray_item("quit");
    EXPECT_EQ(host.exit_code(), 0);
}

TEST_F(TrayAndWindows, ClosingRefusesTheCloseAndTellsQuickImportFirst) {
    for (const std::string label : {"main", "quick-import"}) {
        // Starts as false for each label, so each close must set it anew through the pointer in
        // the event.
        bool prevent = false;
        desktop::WindowEvent close{desktop::WindowEvent::Kind::CloseRequested, label, false, &prevent};
        orvane_lib::lib::handle_window_event(host.app(), close);
        EXPECT_TRUE(prevent) << label;
    }
    auto events = host.events();
    // Two closes give one event: main is refused without a message, and only quick-import is told.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, "quick-import");
    EXPECT_EQ(events[0].event, "quick-import://window-hidden");
    EXPECT_EQ(events[0].payload, "null");
}

TEST_F(TrayAndWindows, OnlyThePagesFirstReportShowsMain) {
    ASSERT_TRUE(host.create_window({.label = "main", .title = "Quillmere", .url = "app://main"}));
    // Counts a missing reply as a failed report.
    const auto report = [&] {
        auto reply = host.invoke("main_window_ready", desktop::Payload{}, "main", std::chrono::seconds(10));
        return reply ? reply->ok : false;
    };
    ASSERT_TRUE(report());
    EXPECT_EQ(host.is_window_visible("main"), true);
    bool prevent = false;
    desktop::WindowEvent close{desktop::WindowEvent::Kind::CloseRequested, "main", false, &prevent};
    // The refused close hides main, which sets up the second report.
    orvane_lib::lib::handle_window_event(host.app(), close);
    ASSERT_EQ(host.is_window_visible("main"), false);
    // The page loaded again reports again: main stays in the tray.
    ASSERT_TRUE(report());
    EXPECT_EQ(host.is_window_visible("main"), false);
}

TEST(TrayBeforeSetUp, RefreshingWithoutTheItemsDoesNothing) {
    testsupport::TempHome home;
    desktop::HeadlessHost host;
    // An empty builder has no set-up hook, so no tray items exist for the refresh to find.
    ASSERT_TRUE(host.start(desktop::Builder{}));
    refresh_tray_link_item_text(host.app(), "Alt+L");
    EXPECT_FALSE(host.tray_menu());
}

}  // namespace
