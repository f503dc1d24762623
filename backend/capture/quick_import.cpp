/*
 * Takes a screenshot through an external tool, notices the result as a changed clipboard image,
 * and shows a small window beside the pointer, or a link bar in the screen's centre. Each request
 * becomes a delivery: it gets a number, an event goes to the window's page, and a thread waits for
 * the acknowledgement before the main thread shows the window. A newer number overrides an older
 * one, so the number is checked again before showing. CaptureState is shared by the threads and
 * the page's calls. Requests made before quick_import_ready wait in a queue.
 */
#include "backend/capture/quick_import.hpp"

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include "backend/platform/environment.hpp"
#include "backend/platform/process.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/records/services.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::capture {
namespace {

using namespace std::chrono_literals;

auto logger() { return desktop::log::target("orvane_lib::capture"); }

constexpr const char* kLinkOpenEvent = "quick-import://link-open";
constexpr const char* kCaptureCompletedEvent = "quick-import://capture-completed";

std::string seq_payload(std::uint64_t seq) { return records::json::to_json(records::QuickImportRelayoutPayload{seq}); }

// Runs `work` on the main thread and waits for its answer, holding no lock. nullopt when the host
// is going away before the main thread got to it.
template <class T>
std::optional<T> on_main(desktop::App& app, std::function<T()> work) {
    // Shared with the posted task, because on shutdown this function may return while the task
    // still sits in the main thread's queue.
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    app.runtime().post_main([promise, work = std::move(work)] { promise->set_value(work()); });
    // Waiting in 50 ms slices lets a stop request end the wait. The caller must be on another
    // thread: blocking the main thread here would keep the task from running.
    while (answer.wait_for(50ms) != std::future_status::ready)
        if (app.tasks().stop_requested()) return std::nullopt;
    return answer.get();
}

// A shutdown, a failed read and a clipboard without an image all give nullopt; run_screen_capture
// learns of a shutdown from nap instead.
std::optional<std::string> read_clipboard_fingerprint(desktop::App& app) {
    auto read = on_main<std::optional<std::string>>(app, [&app]() -> std::optional<std::string> {
        auto image = app.runtime().read_clipboard_image();
        if (!image || !*image) return std::nullopt;
        return clipboard_image_fingerprint(**image);
    });
    return read ? *read : std::nullopt;
}

// Sleeps `total` in short steps; false when the host began to go away meanwhile.
bool nap(desktop::App& app, std::chrono::milliseconds total) {
    const auto until = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < until) {
        if (app.tasks().stop_requested()) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(50ms, until - std::chrono::steady_clock::now()));
    }
    return !app.tasks().stop_requested();
}

bool wait_for_delivery_ack(CaptureState& state, std::uint64_t seq) {
    const auto deadline = std::chrono::steady_clock::now() + state.ack_timeout;
    // Held from the lookup until the condition variable releases it. quick_import_delivery_ack
    // inserts under the same mutex, so no acknowledgement can slip in unnoticed between lookup and
    // wait.
    std::unique_lock wait(state.ack_wait_mutex);
    for (;;) {
        {
            std::lock_guard lock(state.acked_mutex);
            if (state.acked.contains(seq)) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        state.ack_arrived.wait_until(wait, deadline);
    }
}

// Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases are
// settled first: NaN gives 0, and 3e9 gives 2147483647.
std::int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// One axis of the placement: beside the anchor, or before it when it would pass the far edge.
double place_axis(double anchor, double size, double margin, double start, double length) {
    // A window that cannot fit starts at the near edge. This also keeps the clamp below valid,
    // whose upper bound would otherwise fall below its lower one.
    if (size >= length) return start;
    const double end = start + length;
    double candidate = anchor + margin;
    // On an axis from 0 to 1920 with size 360 and margin 12, an anchor at 100 gives 112. At 1800
    // the window would end at 2172, so it flips to 1428. On an axis of 700, an anchor at 350 flips
    // to -22 and is clamped to 0.
    if (end < anchor + margin + size) candidate = anchor - margin - size;
    return std::round(std::clamp(candidate, start, end - size));
}

// Window steps run on the main thread; a refused step is ignored and the next one runs.
void reveal_quick_import_window(desktop::App& app) {
    auto& rt = app.runtime();
    if (!rt.has_window(kQuickImportLabel)) return;
    // The link bar is 48 high, below the minimum of 280 set elsewhere, so the minimum is lifted
    // before the size is set.
    rt.set_window_min_size(kQuickImportLabel, 0, 0);
    rt.set_window_size(kQuickImportLabel, kWindowWidth, kLinkBarHeight);
    rt.center_window(kQuickImportLabel);
    rt.show_window(kQuickImportLabel);
    rt.focus_window(kQuickImportLabel);
}

void move_beside_anchor(desktop::App& app, AnchorPoint anchor, double height) {
    if (auto position = place_quick_import_window(anchor, height, app.runtime().monitors()))
        app.runtime().set_window_position(kQuickImportLabel, position->first, position->second);
}

void relayout_quick_import_window(desktop::App& app, CaptureState& state, std::uint64_t seq, double height) {
    auto& rt = app.runtime();
    if (!rt.has_window(kQuickImportLabel)) return;
    rt.set_window_min_size(kQuickImportLabel, kWindowWidth, kFullHeight);
    rt.set_window_size(kQuickImportLabel, kWindowWidth, height);
    std::optional<AnchorPoint> anchor;
    {
        std::lock_guard lock(state.delivery_mutex);
        // A newer delivery may have replaced the anchor by now; the window then stays where it is.
        if (state.delivery.seq == seq) anchor = state.delivery.anchor;
    }
    if (anchor) move_beside_anchor(app, *anchor, height);
    rt.show_window(kQuickImportLabel);
    rt.focus_window(kQuickImportLabel);
}

enum class DeliveryKind { LinkOpen, CaptureCompleted };

// Blocks until the page answers or ack_timeout passes, hence a thread of its own. A missing
// acknowledgement delays the window but does not cancel it; a newer delivery or a close by the
// page does.
void run_delivery(desktop::App& app, const std::shared_ptr<CaptureState>& state, DeliveryKind kind,
                  std::optional<AnchorPoint> anchor) {
    const char* event = kind == DeliveryKind::LinkOpen ? kLinkOpenEvent : kCaptureCompletedEvent;
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(state->delivery_mutex);
        // Number and anchor change under one lock, so a reader that matches the number gets the
        // anchor belonging to it. A link opening clears the anchor, so that later relayouts do not
        // move its centred window.
        seq = ++state->delivery.seq;
        state->delivery.anchor = kind == DeliveryKind::LinkOpen ? std::nullopt : anchor;
    }
    app.emit_to(kQuickImportLabel, event, seq_payload(seq));
    if (!wait_for_delivery_ack(*state, seq))
        logger()->warn("delivery ack timed out for {}#{}; showing anyway", event, seq);
    {
        std::lock_guard lock(state->delivery_mutex);
        if (state->delivery.seq != seq) {
            logger()->debug("delivery {}#{} superseded by #{}, skip show", event, seq, state->delivery.seq);
            return;
        }
    }
    // The window steps are the main thread's; this thread does not wait for them.
    app.runtime().post_main([&app, state, kind, event, seq] {
        // Keeps a relayout from the page out of these steps. The order is show_lock first, then
        // delivery_mutex or relayout_mutex, one at a time; another order could deadlock.
        std::lock_guard show(state->show_lock);
        {
            std::lock_guard lock(state->delivery_mutex);
            if (state->delivery.seq != seq) {
                logger()->debug("delivery {}#{} superseded while waiting show lock, skip show", event, seq);
                return;
            }
            if (state->delivery.closed_seq == seq) {
                logger()->debug("delivery {}#{} closed by the page before it showed, skip show", event, seq);
                return;
            }
        }
        if (kind == DeliveryKind::LinkOpen) {
            reveal_quick_import_window(app);
            return;
        }
        double height = kFullHeight;
        {
            std::lock_guard lock(state->relayout_mutex);
            // The page may have asked for a height before the window showed; quick_import_relayout
            // stored it under this number. Otherwise the full height of 280 applies.
            if (state->relayout.seq == seq) height = state->relayout.height;
        }
        relayout_quick_import_window(app, *state, seq, height);
    });
}

void start_delivery(desktop::App& app, DeliveryKind kind, std::optional<AnchorPoint> anchor) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    // The captured shared pointer keeps the state alive for the thread; app is held by reference
    // and must outlive it.
    if (!app.tasks().spawn_thread([&app, state, kind, anchor] { run_delivery(app, state, kind, anchor); }))
        logger()->warn("cannot deliver to the quick import window: no thread for the delivery");
}

}  // namespace

std::vector<std::string> screen_clip_command() {
    if (auto configured = platform::environment_value("QUILLMERE_SCREENCLIP")) {
        std::vector<std::string> argv;
        std::size_t at = 0;
        while (at < configured->size()) {
            // Runs of blanks make no empty arguments, and quotes have no special meaning. A value
            // of blanks alone leaves argv empty, so the default is used.
            const auto start = configured->find_first_not_of(" \t", at);
            if (start == std::string::npos) break;
            const auto end = configured->find_first_of(" \t", start);
            argv.push_back(configured->substr(start, end == std::string::npos ? std::string::npos : end - start));
            at = end == std::string::npos ? configured->size() : end;
        }
        if (!argv.empty()) return argv;
    }
    return {"gnome-screenshot", "--area", "--clipboard"};
}

// With the size hashed first, a 2x8 and a 4x4 image of equal bytes differ. Writing the integers
// byte by byte fixes their order on any machine: 1920 becomes 80 07 00 00.
std::string clipboard_image_fingerprint(const desktop::ClipboardImage& image) {
    platform::Sha256 digest;
    auto le32 = [](std::uint32_t v) {
        const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                               static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
        return std::string(bytes, 4);
    };
    digest.update(le32(image.width));
    digest.update(le32(image.height));
    digest.update(std::string_view(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size()));
    return platform::to_hex(digest.finish());
}

std::expected<void, std::string> ensure_quick_import_window(desktop::App& app) {
    if (app.runtime().has_window(kQuickImportLabel)) return {};
    logger()->warn("quick-import window missing from config; creating at runtime (may render blank on WebView2)");
    return app.runtime().create_window(desktop::NewWindow{kQuickImportLabel, "采集技能", "index.html", kWindowWidth,
                                                          kFullHeight, kWindowWidth, kFullHeight});
}

void start_quick_capture(desktop::App& app) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    // The new number makes the polling loop of an earlier capture stop. If the window cannot be
    // prepared, that is logged and the capture still goes ahead.
    const std::uint64_t number = ++state->capture_seq;
    if (auto ready = ensure_quick_import_window(app); !ready)
        logger()->warn("failed to prepare quick import window: {}", ready.error());
    if (!app.tasks().spawn_thread([&app, number] { run_screen_capture(app, number); }))
        logger()->warn("capture failed: no thread for the screen capture");
}

void run_screen_capture(desktop::App& app, std::uint64_t capture_number) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    // Taken before the tool starts, or a quick capture could pass for the old content and never be
    // noticed.
    const auto before = read_clipboard_fingerprint(app);
    if (auto launched = platform::spawn_detached(screen_clip_command()); !launched) {
        report_capture_failed(app, "failed to launch screen snip: " + launched.error());
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (state->capture_seq.load() != capture_number) return;  // a newer capture took over
        if (!nap(app, state->capture_poll)) return;
        // With no earlier image the first one found counts; otherwise the fingerprint must differ.
        // The timeout is tested afterwards, so an image that appears during the last nap is still
        // accepted. Running out of time ends the capture without a failure event.
        if (auto now = read_clipboard_fingerprint(app); now && (!before || *now != *before)) break;
        if (std::chrono::steady_clock::now() - started >= state->capture_timeout) return;
    }
    // The inner optional is empty when there is no window or pointer position, and the delivery
    // then goes on without an anchor. The outer one is empty only on shutdown.
    auto anchor = on_main<std::optional<AnchorPoint>>(app, [&app]() -> std::optional<AnchorPoint> {
        if (!app.runtime().has_window(kQuickImportLabel)) return std::nullopt;
        auto pointer = app.runtime().cursor_position();
        if (!pointer) return std::nullopt;
        return AnchorPoint{pointer->first, pointer->second};
    });
    if (!anchor) return;  // the host is going away
    deliver_capture_completed(app, *anchor);
}

// Called from the capture thread, so the hiding is posted to the main thread. The error text goes
// to the log and is not part of the event.
void report_capture_failed(desktop::App& app, const std::string& error) {
    logger()->warn("capture failed: {}", error);
    app.emit_to("main", "quick-import://capture-failed", "\"\"");
    app.runtime().post_main([&app] { hide_quick_import_window(app); });
}

void hide_quick_import_window(desktop::App& app) {
    app.emit_to(kQuickImportLabel, "quick-import://window-hidden", "null");
    app.runtime().hide_window(kQuickImportLabel);
}

void open_link_input(desktop::App& app) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    if (!state->ready.load()) {
        std::lock_guard lock(state->pending_mutex);
        state->pending.push_back({PendingQuickImport::Kind::LinkOpen, std::nullopt});
        return;
    }
    if (auto ready = ensure_quick_import_window(app); !ready) {
        logger()->warn("failed to prepare quick import window: {}", ready.error());
        return;
    }
    start_delivery(app, DeliveryKind::LinkOpen, std::nullopt);
}

void deliver_capture_completed(desktop::App& app, std::optional<AnchorPoint> anchor) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    if (!state->ready.load()) {
        std::lock_guard lock(state->pending_mutex);
        state->pending.push_back({PendingQuickImport::Kind::CaptureCompleted, anchor});
        return;
    }
    start_delivery(app, DeliveryKind::CaptureCompleted, anchor);
}

std::optional<std::pair<int, int>> place_quick_import_window(AnchorPoint anchor, double height,
                                                             const std::vector<desktop::MonitorInfo>& monitors) {
    const desktop::MonitorInfo* on = nullptr;
    for (const auto& m : monitors) {
        // The far edges are excluded: with monitors starting at 0 and 1920 side by side, an anchor
        // at x 1920 belongs to the second one alone.
        if (anchor.x >= m.x && anchor.x < static_cast<double>(m.x) + m.width && anchor.y >= m.y &&
            anchor.y < static_cast<double>(m.y) + m.height) {
            on = &m;
            break;
        }
    }
    if (!on) return std::nullopt;
    // Window size and margin are logical pixels, while the anchor and monitor bounds are used
    // unscaled. At a scale of 1.5 the window counts as 540 wide and the margin as 18.
    const double s = on->scale;
    const double w = kWindowWidth * s, h = height * s, margin = kAnchorMargin * s;
    const double x = place_axis(anchor.x, w, margin, on->x, on->width);
    const double y = place_axis(anchor.y, h, margin, on->y, on->height);
    return std::pair{static_cast<int>(saturate(x)), static_cast<int>(saturate(y))};
}

void quick_import_ready(desktop::App& app) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    // Set before the replay, because both functions called below test it and would put the items
    // back in the queue.
    state->ready.store(true);
    std::deque<PendingQuickImport> queued;
    {
        std::lock_guard lock(state->pending_mutex);
        queued.swap(state->pending);
    }
    for (const auto& item : queued) {
        if (item.kind == PendingQuickImport::Kind::LinkOpen) open_link_input(app);
        else deliver_capture_completed(app, item.anchor);
    }
}

void quick_import_delivery_ack(desktop::App& app, std::uint64_t seq) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    {
        // Same lock order as in wait_for_delivery_ack. Without ack_wait_mutex the insertion could
        // fall between its lookup and its wait, and the notification would be lost.
        std::lock_guard wait(state->ack_wait_mutex);
        std::lock_guard lock(state->acked_mutex);
        state->acked.insert(seq);
    }
    state->ack_arrived.notify_all();
}

void quick_import_relayout(desktop::App& app, double height, std::optional<std::uint64_t> seq) {
    auto state = app.try_state<CaptureState>();
    if (!state) return;
    auto current = [&] {
        std::lock_guard lock(state->delivery_mutex);
        return state->delivery.seq;
    };
    // Drops a stale request without waiting for show_lock; the second test catches a delivery that
    // began during that wait. A request without a number skips both and uses the current
    // delivery's anchor.
    if (seq && *seq != current()) return;
    std::lock_guard show(state->show_lock);
    if (seq && *seq != current()) return;
    auto& rt = app.runtime();
    if (!rt.has_window(kQuickImportLabel)) return;
    // NaN, infinite and too small heights become the full height: 200 gives 280, while 420 stays
    // 420.
    const double used = std::isfinite(height) && height >= kFullHeight ? height : kFullHeight;
    if (seq) {
        std::lock_guard lock(state->relayout_mutex);
        // Remembered for a delivery that is not shown yet; run_delivery reads it. An older number
        // never replaces a newer one.
        if (*seq >= state->relayout.seq) state->relayout = {*seq, used};
    }
    rt.set_window_size(kQuickImportLabel, kWindowWidth, used);
    std::optional<AnchorPoint> anchor;
    {
        std::lock_guard lock(state->delivery_mutex);
        if (!seq || state->delivery.seq == *seq) anchor = state->delivery.anchor;
    }
    if (anchor) move_beside_anchor(app, *anchor, used);
}

void quick_link_expand(desktop::App& app, bool pinned) {
    auto& rt = app.runtime();
    if (!rt.has_window(kQuickImportLabel)) return;
    rt.set_window_min_size(kQuickImportLabel, kWindowWidth, kFullHeight);
    rt.set_window_size(kQuickImportLabel, kWindowWidth, kFullHeight);
    if (!pinned) rt.center_window(kQuickImportLabel);
}

void quick_import_close(desktop::App& app, bool only_if_unfocused) {
    if (!only_if_unfocused) {
        // The page closes what it was given: the delivery it answers may still be waiting to show.
        if (auto state = app.try_state<CaptureState>()) {
            std::lock_guard lock(state->delivery_mutex);
            state->delivery.closed_seq = state->delivery.seq;
        }
        hide_quick_import_window(app);
        return;
    }
    auto& rt = app.runtime();
    auto visible = rt.is_window_visible(kQuickImportLabel);
    auto focused = rt.is_window_focused(kQuickImportLabel);
    // Both queries must have answered, or the window is left alone. closed_seq is not touched on
    // this path, so a pending delivery can still show.
    if (visible && focused && *visible && !*focused) hide_quick_import_window(app);
}

}  // namespace orvane_lib::capture
