// The capture commands through the real dispatcher on the headless host: text recognition's
// command, the shortcuts with a plugin whose refusals the tests script, and the quick-import
// window's deliveries, captures and placement as the host records them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "backend/capture/capture_state.hpp"
#include "backend/capture/quick_import.hpp"
#include "tests/support/command_host.hpp"

namespace {

namespace cap = orvane_lib::capture;
using Json = orvane_lib::records::json::Value;
using namespace std::chrono_literals;

// Tests here drive the backend by commands, tray choices, shortcut presses or direct calls, then
// compare what the host recorded: events, window operations, tray texts and plugin calls. A
// delivery waits until quick_import_ready, goes out as an event with its sequence number, and
// shows the window after the acknowledgement or once the wait runs out. This happens beside the
// test, so tests pump the host until the effect is recorded. Where nothing should happen, they
// pump with a predicate that stays false, which uses up the full time given, and then compare
// counts.
class Capture : public testsupport::CommandHost {
protected:
    // Bypasses the JSON helpers, because recognition takes its bytes as a raw body. A call that
    // yields no reply falls back to a default Reply, so callers look at ok and error rather than
    // at an optional.
    desktop::Reply raw(std::vector<std::uint8_t> bytes) {
        desktop::Payload payload;
        payload.body = desktop::RawBody(std::move(bytes));
        return host.invoke("ocr_extract_text", std::move(payload), "main", 60s).value_or(desktop::Reply{});
    }
    // Dereferences the lookup without a check, so it relies on the app having registered its
    // CaptureState. The reference is to the live state, which the backend may be changing at the
    // same time.
    cap::CaptureState& state() { return *host.app().try_state<cap::CaptureState>(); }

    std::vector<desktop::RecordedEvent> events_named(std::string_view prefix) {
        std::vector<desktop::RecordedEvent> out;
        for (auto& e : host.events())
            if (e.event.starts_with(prefix)) out.push_back(e);
        return out;
    }
    // Runs the main thread's work until the recorded window operations include `operation`.
    bool wait_for_operation(const std::string& operation, std::chrono::milliseconds limit = 3s) {
        return host.pump_until(
            [&] {
                // One copy serves both begin and end, which must belong to the same vector.
                auto ops = host.window_operations();
                return std::find(ops.begin(), ops.end(), operation) != ops.end();
            },
            limit);
    }
    // Returns once at least `count` events are there. Events recorded earlier in the test count
    // too, so a second delivery needs a count of 2, and a test that wants an exact number compares
    // the size afterwards.
    bool wait_for_events(std::string_view prefix, std::size_t count, std::chrono::milliseconds limit = 3s) {
        return host.pump_until([&] { return events_named(prefix).size() >= count; }, limit);
    }
    // A program that does nothing, standing in for the area capture tool.
    void quiet_capture_tool() { home.set("QUILLMERE_SCREENCLIP", "/bin/true --area ignored"); }

    // Two pixels of four bytes, the last being 255. Another shade gives other bytes, which is what
    // makes a picture count as new to a waiting capture.
    static desktop::ClipboardImage image(std::uint8_t shade) {
        return {2, 1, {shade, shade, shade, 255, shade, shade, shade, 255}};
    }
};

// ---- text recognition --------------------------------------------------------------------------

TEST_F(Capture, RecognitionTakesOnlyANonEmptyRawBody) {
    const std::string json_body = "ocr_extract_text 需要 raw 字节体（Uint8Array），而不是 JSON 参数";
    EXPECT_EQ(error_of("ocr_extract_text", Json::object()), json_body);
    // Even the image's bytes as a JSON array of numbers are not a raw body.
    EXPECT_EQ(error_of("ocr_extract_text", Json{{"bytes", Json::binary({0x89, 'P', 'N', 'G'})}}), json_body);
    // An empty body is still a raw one, so it passes the check above and gets an error text of its
    // own.
    EXPECT_EQ(raw({}).error, "ocr 图片为空");
    auto text = raw({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'});
    EXPECT_FALSE(text.ok);
    EXPECT_EQ(text.error, "ocr decode: not an image of a known format");
}

TEST_F(Capture, RecognitionAnswersTheLanguageAndLines) {
    // The variables that usually outrank LANG are blanked, so the machine's own locale cannot
    // change the answer. The answer below then comes from LANG: en_US.UTF-8 loses its charset and
    // turns into en-US.
    home.set("LANGUAGE", "");
    home.set("LC_ALL", "");
    home.set("LC_MESSAGES", "");
    home.set("LANG", "en_US.UTF-8");
    std::ifstream in(std::filesystem::path(QUILLMERE_OCR_FIXTURES) / "install-command.png", std::ios::binary);
    // Stream buffer iterators keep whitespace bytes, which a PNG needs. If the fixture cannot be
    // opened the body is empty, and the assertion below prints the resulting error.
    auto reply = raw({std::istreambuf_iterator<char>(in), {}});
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.json, R"({"language":"en-US","lines":["npx skills add octo-cat/demo.skills"]})");
}

// ---- shortcuts ---------------------------------------------------------------------------------

TEST_F(Capture, TheDefaultsAreRegisteredAtStartAndShownInTheTray) {
    EXPECT_EQ(answer_of("capture_shortcut_status", Json::object()), R"({"shortcut":"Alt+X","error":null})");
    EXPECT_EQ(answer_of("link_shortcut_status", Json::object()), R"({"shortcut":"Alt+L","error":null})");
    // Entries 1 and 2 are the capture and link items. The shortcut follows the label after two
    // spaces.
    auto menu = host.tray_menu().value();
    EXPECT_EQ(menu[1].text, "截图导入技能  Alt+X");
    EXPECT_EQ(menu[2].text, "链接导入技能  Alt+L");
}

TEST_F(Capture, SettingTheCurrentShortcutAgainLeavesThePluginAlone) {
    // The plugin's call count is the measure: registering the same text anew would raise it even
    // though the status looked unchanged.
    const auto before = host.shortcuts().calls().size();
    EXPECT_EQ(answer_of("set_capture_shortcut", Json::object()), "null");
    EXPECT_EQ(answer_of("set_capture_shortcut", Json{{"shortcut", "Alt+X"}}), "null");
    EXPECT_EQ(host.shortcuts().calls().size(), before);

    // Unlike a refusal by the plugin, an empty text is turned down before the plugin is asked, and
    // it leaves no error in the status.
    EXPECT_EQ(error_of("set_capture_shortcut", Json{{"shortcut", ""}}), "empty shortcut");
    EXPECT_EQ(answer_of("capture_shortcut_status", Json::object()), R"({"shortcut":"Alt+X","error":null})");
    EXPECT_EQ(host.shortcuts().calls().size(), before);
}

TEST_F(Capture, AMovedShortcutReplacesTheOldOneEverywhere) {
    EXPECT_EQ(answer_of("set_link_shortcut", Json{{"shortcut", "Ctrl+Shift+L"}}), "null");
    // The move must both release the old shortcut and take the new one; if Alt+L stayed
    // registered, both would work.
    EXPECT_FALSE(host.shortcuts().registered("Alt+L"));
    EXPECT_TRUE(host.shortcuts().registered("Ctrl+Shift+L"));
    EXPECT_EQ(answer_of("link_shortcut_status", Json::object()), R"({"shortcut":"Ctrl+Shift+L","error":null})");
    EXPECT_EQ(host.tray_menu().value()[2].text, "链接导入技能  Ctrl+Shift+L");
}

TEST_F(Capture, ARefusedShortcutKeepsTheOldOneWorkingAndSaysWhy) {
    host.shortcuts().refuse("Alt+Q", "shortcut Alt+Q is taken by another program");
    EXPECT_EQ(error_of("set_capture_shortcut", Json{{"shortcut", "Alt+Q"}}),
              "register capture shortcut Alt+Q: shortcut Alt+Q is taken by another program");
    // Shortcut and error are independent fields: after a refusal the status shows the shortcut
    // still in force together with the reason the change failed.
    EXPECT_EQ(
        answer_of("capture_shortcut_status", Json::object()),
        R"({"shortcut":"Alt+X","error":"register capture shortcut Alt+Q: shortcut Alt+Q is taken by another program"})");
    EXPECT_EQ(host.tray_menu().value()[1].text, "截图导入技能  Alt+X");

    // The old shortcut still starts a capture, and its press is counted once.
    quiet_capture_tool();
    ASSERT_TRUE(host.shortcuts().press("Alt+X"));
    EXPECT_EQ(state().capture_seq.load(), 1u);
    // Taking the trigger uses it up, so the same question a few lines below answers null. The
    // elapsed time differs from run to run, hence the look at its type alone.
    auto trigger = Json::parse(answer_of("take_feature_usage_trigger", Json{{"feature", "capture"}}));
    EXPECT_EQ(trigger["feature"], "capture");
    EXPECT_EQ(trigger["source"], "shortcut");
    EXPECT_TRUE(trigger["elapsed_ms"].is_number_unsigned());
    EXPECT_EQ(answer_of("take_feature_usage_trigger", Json{{"feature", "capture"}}), "null");

    // After a failure even the current text is registered anew, and success clears the error.
    const auto before = host.shortcuts().calls().size();
    EXPECT_EQ(answer_of("set_capture_shortcut", Json{{"shortcut", "Alt+X"}}), "null");
    EXPECT_GT(host.shortcuts().calls().size(), before);
    EXPECT_EQ(answer_of("capture_shortcut_status", Json::object()), R"({"shortcut":"Alt+X","error":null})");
}

TEST_F(Capture, StatusNeverClaimsAShortcutThatIsNoLongerRegistered) {
    // The new one is refused, and so is putting the old one back.
    host.shortcuts().refuse("Alt+Q", "refused");
    // Alt+L was registered at start, so this refusal first matters when the command tries to
    // restore it after Alt+Q fails.
    host.shortcuts().refuse("Alt+L", "gone meanwhile");
    EXPECT_EQ(error_of("set_link_shortcut", Json{{"shortcut", "Alt+Q"}}), "register link shortcut Alt+Q: refused");
    EXPECT_FALSE(host.shortcuts().registered("Alt+L"));
    // With neither shortcut registered the status holds null, and the error is the one for the
    // requested Alt+Q, not "gone meanwhile" from the failed restore. The tray label also drops its
    // two trailing spaces.
    EXPECT_EQ(answer_of("link_shortcut_status", Json::object()),
              R"({"shortcut":null,"error":"register link shortcut Alt+Q: refused"})");
    EXPECT_EQ(host.tray_menu().value()[2].text, "链接导入技能");
}

TEST_F(Capture, UsageTriggersAreReadByTrimmedExactWords) {
    host.choose_tray_item("link");
    // Case counts: "Link" matches nothing, and neither this question nor the one for capture uses
    // up the waiting link trigger.
    EXPECT_EQ(answer_of("take_feature_usage_trigger", Json{{"feature", "Link"}}), "null");
    EXPECT_EQ(answer_of("take_feature_usage_trigger", Json{{"feature", "capture"}}), "null");
    // Surrounding blanks and line ends are trimmed before the comparison, so " link\n" finds the
    // trigger.
    auto trigger = Json::parse(answer_of("take_feature_usage_trigger", Json{{"feature", " link\n"}}));
    EXPECT_EQ(trigger["feature"], "link");
    EXPECT_EQ(trigger["source"], "tray");
    EXPECT_EQ(answer_of("take_feature_usage_trigger", Json{{"feature", "link"}}), "null");
    EXPECT_EQ(error_of("take_feature_usage_trigger", Json::object()),
              "invalid args `feature` for command `take_feature_usage_trigger`: command take_feature_usage_trigger "
              "missing required key feature");
}

// ---- deliveries --------------------------------------------------------------------------------

TEST_F(Capture, ALinkOpenedBeforeThePageIsReadyWaitsForIt) {
    EXPECT_EQ(answer_of("link_input_open", Json::object()), "null");
    EXPECT_TRUE(events_named("quick-import://").empty());
    // Until the page is ready, the delivery neither sends its event nor creates the window.
    EXPECT_FALSE(host.window("quick-import"));

    EXPECT_EQ(answer_of("quick_import_ready", Json::object()), "null");
    ASSERT_TRUE(wait_for_events("quick-import://link-open", 1));
    auto events = events_named("quick-import://");
    // The wait above is satisfied by one or more events, so the exact count needs its own
    // assertion before events[0] is read.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, "quick-import");
    EXPECT_EQ(events[0].payload, R"({"seq":1})");

    // Nobody acknowledges: the bar appears all the same once the wait is over.
    ASSERT_TRUE(wait_for_operation("focus quick-import"));
    auto ops = host.window_operations();
    // The window is created with a minimum of 360x280, so the minimum is lifted first to allow the
    // 48 high bar. Size and position are set before the window is shown, and focus comes last.
    const std::vector<std::string> reveal{"min-size quick-import 0x0", "size quick-import 360x48",
                                          "center quick-import", "show quick-import", "focus quick-import"};
    // Guards the end() - 5 below, which would be invalid on a shorter list.
    ASSERT_GE(ops.size(), reveal.size());
    EXPECT_TRUE(ops[0].starts_with("create quick-import index.html 采集技能 360x280 min 360x280")) << ops[0];
    EXPECT_EQ(std::vector<std::string>(ops.end() - 5, ops.end()), reveal);
    EXPECT_TRUE(host.window("quick-import")->visible);

    // A page that reloads and reports ready again replays nothing.
    EXPECT_EQ(answer_of("quick_import_ready", Json::object()), "null");
    // The predicate stays false, so this runs for the full 100ms and gives a repeated event time
    // to turn up before the count.
    host.pump_until([] { return false; }, 100ms);
    EXPECT_EQ(events_named("quick-import://").size(), 1u);
}

TEST_F(Capture, AnAcknowledgedDeliveryShowsAndALateAckIsStillRecorded) {
    // The window exists from the start here, so the delivery need not create it.
    host.add_window("quick-import");
    answer_of("quick_import_ready", Json::object());
    answer_of("link_input_open", Json::object());
    ASSERT_TRUE(wait_for_events("quick-import://link-open", 1));
    EXPECT_EQ(answer_of("quick_import_delivery_ack", Json{{"seq", 1}}), "null");
    // The limit is far below the helper's usual 3s, so a show that comes late fails the test.
    EXPECT_TRUE(wait_for_operation("show quick-import", 400ms));
    // An acknowledgement of a delivery that was never waited for is kept as well.
    answer_of("quick_import_delivery_ack", Json{{"seq", 7}});
    // The set is shared with the backend, hence the lock. It is held to the end of the test, so no
    // command that needs this mutex may follow.
    std::lock_guard lock(state().acked_mutex);
    EXPECT_EQ(state().acked, (std::set<std::uint64_t>{1, 7}));
}

TEST_F(Capture, OfTwoQueuedDeliveriesOnlyTheNewestShowsTheWindow) {
    host.add_window("quick-import");
    host.set_monitors({{0, 0, 1920, 1080, 1.0}});
    // Both deliveries are started before the page is ready, so they wait together and are released
    // by the same ready report.
    cap::deliver_capture_completed(host.app(), cap::AnchorPoint{100, 100});
    cap::open_link_input(host.app());
    EXPECT_TRUE(events_named("quick-import://").empty());
    answer_of("quick_import_ready", Json::object());
    // Both events are sent even though one delivery alone will show the window; being outdated
    // stops the show, not the event.
    ASSERT_TRUE(wait_for_events("quick-import://", 2));
    // Both threads race for their numbers; the one that drew 2 is the one that shows.
    auto events = events_named("quick-import://");
    // A link event with number 2 means the capture drew 1. The expectations below follow this
    // result, so the test holds for either order.
    const bool link_is_newest = std::find_if(events.begin(), events.end(), [](const auto& e) {
                                    return e.event == "quick-import://link-open" && e.payload == R"({"seq":2})";
                                }) != events.end();
    ASSERT_TRUE(wait_for_operation("focus quick-import"));
    // Leaves the older delivery time to show the window as well, which would raise the count below
    // to 2.
    host.pump_until([] { return false; }, 200ms);
    auto ops = host.window_operations();
    const auto shows = std::count(ops.begin(), ops.end(), "show quick-import");
    EXPECT_EQ(shows, 1);
    // The two kinds leave different traces: a link sizes the bar to 360x48, while a capture is
    // placed 12 beyond its anchor on both axes, 100 + 12 = 112. Exactly one trace may appear.
    const bool revealed = std::find(ops.begin(), ops.end(), "size quick-import 360x48") != ops.end();
    const bool placed = std::find(ops.begin(), ops.end(), "position quick-import 112,112") != ops.end();
    EXPECT_EQ(revealed, link_is_newest);
    EXPECT_EQ(placed, !link_is_newest);
}

TEST_F(Capture, ADeliveryThePageClosesBeforeItShowsStaysHidden) {
    host.add_window("quick-import");
    host.set_monitors({{0, 0, 1920, 1080, 1.0}});
    answer_of("quick_import_ready", Json::object());
    cap::deliver_capture_completed(host.app(), cap::AnchorPoint{100, 100});
    ASSERT_TRUE(wait_for_events("quick-import://capture-completed", 1));
    // The page finds nothing to import and closes before it acknowledges.
    answer_of("quick_import_close", Json::object());
    answer_of("quick_import_delivery_ack", Json{{"seq", 1}});
    host.pump_until([] { return false; }, 300ms);
    auto ops = host.window_operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "show quick-import"), 0);
    EXPECT_FALSE(host.window("quick-import")->visible);

    // The next delivery shows as usual.
    cap::deliver_capture_completed(host.app(), cap::AnchorPoint{100, 100});
    // Events add up over the test, so the second delivery is awaited as a count of 2. It also
    // carries number 2, as the cancelled delivery used up 1.
    ASSERT_TRUE(wait_for_events("quick-import://capture-completed", 2));
    answer_of("quick_import_delivery_ack", Json{{"seq", 2}});
    ASSERT_TRUE(wait_for_operation("show quick-import"));
    EXPECT_TRUE(host.window("quick-import")->visible);
}

TEST_F(Capture, RelayoutFollowsOnlyTheNewestDeliveryWithAFloorOf280) {
    host.add_window("quick-import");
    host.set_monitors({{0, 0, 1920, 1080, 1.0}});
    answer_of("quick_import_ready", Json::object());
    // An anchor near the lower right corner: 1900 + 12 + 360 would pass the right edge at 1920, so
    // the window goes to the other side of the anchor, at 1900 - 12 - 360 = 1528. Vertically it is
    // 1060 - 12 - 320 = 728, which uses the height of 320 asked for below.
    cap::deliver_capture_completed(host.app(), cap::AnchorPoint{1900, 1060});
    ASSERT_TRUE(wait_for_events("quick-import://capture-completed", 1));
    // The page asks for its height before it acknowledges: the delivery shows at that height.
    answer_of("quick_import_relayout", Json{{"height", 320}, {"seq", 1}});
    answer_of("quick_import_delivery_ack", Json{{"seq", 1}});
    ASSERT_TRUE(wait_for_operation("focus quick-import"));
    auto ops = host.window_operations();
    const std::vector<std::string> tail{"min-size quick-import 360x280", "size quick-import 360x320",
                                        "position quick-import 1528,728", "show quick-import", "focus quick-import"};
    EXPECT_EQ(std::vector<std::string>(ops.end() - 5, ops.end()), tail);

    // A height below 280 is raised to it, and NaN and infinity end at the same floor instead of
    // reaching the window. A finite height above the floor keeps its fraction, as 400.5 shows.
    struct Case {
        Json height;
        std::string size;
    } cases[] = {{120, "size quick-import 360x280"},
                 {std::numeric_limits<double>::quiet_NaN(), "size quick-import 360x280"},
                 {std::numeric_limits<double>::infinity(), "size quick-import 360x280"},
                 {400.5, "size quick-import 360x400.5"}};
    for (const auto& c : cases) {
        const auto before = host.window_operations().size();
        // Without a sequence number the request applies to the current delivery.
        answer_of("quick_import_relayout", Json{{"height", c.height}});
        auto now = host.window_operations();
        ASSERT_GT(now.size(), before) << c.height;
        // The old count is the index of the first operation this call added, so the size must be
        // the first thing it does. The assertion above makes the index valid.
        EXPECT_EQ(now[before], c.size) << c.height;
    }
    // A relayout for an older delivery changes nothing.
    const auto before = host.window_operations().size();
    // The newest delivery is 1, so 0 marks the request as outdated and no operation may be
    // recorded.
    answer_of("quick_import_relayout", Json{{"height", 500}, {"seq", 0}});
    EXPECT_EQ(host.window_operations().size(), before);
}

TEST_F(Capture, ExpandAndCloseActOnTheWindowAsAsked) {
    host.add_window("quick-import");
    // Both calls set minimum and size to 360x280; with pinned false the window is centred as well,
    // while a pinned one stays where it is.
    answer_of("quick_link_expand", Json{{"pinned", true}});
    answer_of("quick_link_expand", Json{{"pinned", false}});
    EXPECT_EQ(host.window_operations(),
              (std::vector<std::string>{"min-size quick-import 360x280", "size quick-import 360x280",
                                        "min-size quick-import 360x280", "size quick-import 360x280",
                                        "center quick-import"}));

    host.show_window("quick-import");
    host.set_window_focused("quick-import", true);
    // A focused window survives the conditional close, and no window-hidden event is sent for it.
    answer_of("quick_import_close", Json{{"onlyIfUnfocused", true}});
    EXPECT_TRUE(host.window("quick-import")->visible);
    EXPECT_TRUE(events_named("quick-import://").empty());

    host.set_window_focused("quick-import", false);
    answer_of("quick_import_close", Json{{"onlyIfUnfocused", true}});
    EXPECT_FALSE(host.window("quick-import")->visible);
    ASSERT_EQ(events_named("quick-import://").size(), 1u);
    // The event for hiding carries no sequence number, unlike the deliveries.
    EXPECT_EQ(events_named("quick-import://")[0].payload, "null");

    // A null flag is accepted as an argument. The window is already hidden, yet closing it again
    // sends a second window-hidden event.
    answer_of("quick_import_close", Json{{"onlyIfUnfocused", nullptr}});
    EXPECT_EQ(events_named("quick-import://window-hidden").size(), 2u);
}

// ---- screen capture ----------------------------------------------------------------------------

TEST_F(Capture, ACaptureToolThatCannotStartTellsMainAndHidesTheWindow) {
    home.set("QUILLMERE_SCREENCLIP", home.root() / "no-such-tool");
    host.choose_tray_item("capture");
    // window-hidden is the later of the two events, so waiting for it means that capture-failed
    // has been recorded too.
    ASSERT_TRUE(wait_for_events("quick-import://window-hidden", 1));
    auto events = events_named("quick-import://");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "quick-import://capture-failed");
    EXPECT_EQ(events[0].label, "main");
    EXPECT_EQ(events[0].payload, R"("")");
    EXPECT_EQ(events[1].label, "quick-import");
    // The use is noted although the capture failed, with the tray as its source.
    auto trigger = Json::parse(answer_of("take_feature_usage_trigger", Json{{"feature", "capture"}}));
    EXPECT_EQ(trigger["source"], "tray");
}

TEST_F(Capture, ANewClipboardImageCompletesTheCaptureBesideThePointer) {
    quiet_capture_tool();
    host.set_monitors({{0, 0, 1920, 1080, 1.0}});
    host.set_cursor(std::pair{100.0, 100.0});
    // The picture is placed before the capture starts, so it is the one a later picture is
    // compared with. Set afterwards, it would itself count as new.
    host.set_clipboard_image(std::optional(image(10)));
    answer_of("quick_import_ready", Json::object());
    host.choose_tray_item("capture");
    // The same picture again is no new capture.
    host.pump_until([] { return false; }, 700ms);
    EXPECT_TRUE(events_named("quick-import://capture-completed").empty());

    // Another shade, hence another picture. The delivery gets number 1, which shows that the
    // unchanged picture used up none.
    host.set_clipboard_image(std::optional(image(20)));
    ASSERT_TRUE(wait_for_events("quick-import://capture-completed", 1));
    EXPECT_EQ(events_named("quick-import://capture-completed")[0].payload, R"({"seq":1})");
    answer_of("quick_import_delivery_ack", Json{{"seq", 1}});
    // The pointer is at 100,100 and serves as the anchor, so the window lands 12 further on both
    // axes.
    ASSERT_TRUE(wait_for_operation("position quick-import 112,112"));
}

TEST_F(Capture, ANewerCaptureEndsTheOneStillWaiting) {
    quiet_capture_tool();
    answer_of("quick_import_ready", Json::object());
    // An empty optional is a clipboard without a picture, as opposed to one that cannot be read.
    // Any picture that arrives later is therefore new to both captures.
    host.set_clipboard_image(std::optional<desktop::ClipboardImage>{});
    cap::start_quick_capture(host.app());
    // Gives the first capture time to start waiting, so that the second really replaces a running
    // one.
    host.pump_until([] { return false; }, 400ms);
    cap::start_quick_capture(host.app());
    host.pump_until([] { return false; }, 400ms);
    host.set_clipboard_image(std::optional(image(30)));
    ASSERT_TRUE(wait_for_events("quick-import://capture-completed", 1));
    // A first capture that had not ended would see the same picture and report it too; this leaves
    // it time to do so before the exact count.
    host.pump_until([] { return false; }, 800ms);
    EXPECT_EQ(events_named("quick-import://capture-completed").size(), 1u);
}

TEST_F(Capture, ACaptureWithoutANewImageEndsSilently) {
    quiet_capture_tool();
    // Shortened before the capture starts, so that the test can outlast it: 1500ms of pumping is
    // more than twice the 700ms.
    state().capture_timeout = 700ms;
    // Reading the clipboard fails here, rather than finding it empty. The capture goes on waiting
    // and then ends without capture-failed or window-hidden.
    host.set_clipboard_image(std::unexpected(std::string("clipboard owner vanished")));
    answer_of("quick_import_ready", Json::object());
    cap::start_quick_capture(host.app());
    host.pump_until([] { return false; }, 1500ms);
    EXPECT_TRUE(events_named("quick-import://").empty());
    // Once it gave up, an image arriving later starts nothing.
    host.set_clipboard_image(std::optional(image(40)));
    host.pump_until([] { return false; }, 500ms);
    EXPECT_TRUE(events_named("quick-import://").empty());
}

TEST_F(Capture, TheCaptureCommandIsSplitAtBlanksWithoutAShell) {
    // An empty or blank setting falls back to the default tool. In the last row two spaces and a
    // tab each part two words without leaving an empty one, and $HOME;rm stays a single argument,
    // neither expanded nor split at the semicolon.
    struct Case {
        const char* configured;
        std::vector<std::string> argv;
    } cases[] = {
        {"", {"gnome-screenshot", "--area", "--clipboard"}},
        {"   ", {"gnome-screenshot", "--area", "--clipboard"}},
        {"/opt/snip  --to-clipboard\t$HOME;rm", {"/opt/snip", "--to-clipboard", "$HOME;rm"}},
    };
    for (const auto& c : cases) {
        // The setting is read at each call, so changing the environment between cases is enough.
        home.set("QUILLMERE_SCREENCLIP", c.configured);
        EXPECT_EQ(cap::screen_clip_command(), c.argv) << c.configured;
    }
}

}  // namespace
