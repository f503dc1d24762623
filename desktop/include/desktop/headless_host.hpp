// A host without a window system: the same builder, set-up, dispatch and events as the desktop
// host, with the calling thread as the main thread. Used by the command runner and the tests;
// the events it is asked to send are recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/global_shortcut.hpp"

namespace desktop {

struct RecordedEvent {
    std::optional<std::string> label;  // nullopt: sent to every window
    std::string event;
    std::string payload;
};

class HeadlessHost final : public Runtime {
public:
    HeadlessHost() = default;
    ~HeadlessHost() override;

    // Builds the application and runs its set-up on this thread. A builder without a
    // global-shortcut plugin gets the scripted one (shortcuts()).
    std::expected<void, std::string> start(Builder&& builder);
    ScriptedShortcutPlugin& shortcuts() { return *shortcuts_; }
    App& app() { return *app_; }

    // Dispatches one call from `window` on this thread and waits for its answer while running
    // the work posted to the main thread. nullopt when nothing answered within `timeout`.
    std::optional<Reply> invoke(const std::string& command, Payload payload, const std::string& window = "main",
                                std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The same call arriving as a page's request does (read by read_command_request): a request
    // that cannot be read is answered with a rejection carrying the text the desktop host sends.
    std::optional<Reply> request(std::string_view path, std::string_view content_type, std::string_view body,
                                 const std::string& window = "main",
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

    std::vector<RecordedEvent> events() const;
    // Runs the work posted to the main thread until `until` holds or `timeout` passed; whether it held.
    bool pump_until(const std::function<bool()>& until, std::chrono::milliseconds timeout);

    // Windows: none exists until a test adds one or the application creates one. Every operation
    // on a window is recorded ("show quick-import", "size quick-import 360x48", ...).
    struct RecordedWindow {
        bool visible = false;
        bool focused = false;
        double width = 0, height = 0, min_width = 0, min_height = 0;
        std::optional<std::pair<int, int>> position;
        bool centered = false;
    };
    void add_window(const std::string& label);
    std::optional<RecordedWindow> window(const std::string& label) const;
    std::vector<std::string> window_operations() const;
    void set_window_focused(const std::string& label, bool focused);
    void set_monitors(std::vector<MonitorInfo> monitors);
    void set_cursor(std::optional<std::pair<double, double>> position);
    // What the clipboard holds: an image, nothing, or a read error.
    void set_clipboard_image(std::expected<std::optional<ClipboardImage>, std::string> image);
    // Dialogs shown so far; they stay open until close_dialogs, as a user would close them.
    std::vector<MessageDialog> dialogs() const;
    void close_dialogs();
    std::optional<int> exit_code() const;
    // Notifications shown so far, as {title, body}.
    std::vector<std::pair<std::string, std::string>> notifications() const;
    bool restart_requested() const;

    // Runtime
    void post_main(std::function<void()> fn) override;
    void emit(const std::optional<std::string>& label, const std::string& event,
              const std::string& payload_json) override;
    void exit(int code) override;
    void restart() override;
    void show_message_dialog(const MessageDialog& dialog, std::function<void()> on_closed) override;
    std::expected<void, std::string> show_notification(const std::string& title, const std::string& body) override;
    std::expected<std::vector<std::shared_ptr<TrayMenuItem>>, std::string> create_tray(
        const TraySpec& definition) override;
    bool show_window(const std::string& label) override;
    bool hide_window(const std::string& label) override;
    std::optional<bool> is_window_visible(const std::string& label) override;
    std::expected<void, std::string> create_window(const NewWindow& definition) override;
    bool set_window_size(const std::string& label, double width, double height) override;
    bool set_window_min_size(const std::string& label, double width, double height) override;
    bool set_window_position(const std::string& label, int x, int y) override;
    bool center_window(const std::string& label) override;
    bool focus_window(const std::string& label) override;
    std::optional<bool> is_window_focused(const std::string& label) override;
    std::vector<MonitorInfo> monitors() override;
    std::optional<std::pair<double, double>> cursor_position() override;
    std::expected<std::optional<ClipboardImage>, std::string> read_clipboard_image() override;

    // The tray made by the application, if any: its menu as it reads now, and a way to choose an
    // item as a user would.
    struct RecordedTrayItem {
        std::string id;
        std::string text;
        bool separator;
    };
    std::optional<std::vector<RecordedTrayItem>> tray_menu() const;
    void choose_tray_item(const std::string& id);

private:
    void run_posted();

    std::unique_ptr<App> app_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
    std::vector<RecordedEvent> events_;
    std::vector<MessageDialog> dialogs_;
    std::vector<std::pair<std::string, std::string>> notifications_;
    std::vector<std::function<void()>> open_dialogs_;
    std::optional<TraySpec> tray_;
    std::vector<std::shared_ptr<TrayMenuItem>> tray_items_;
    std::optional<int> exit_code_;
    bool restart_requested_ = false;
    std::shared_ptr<ScriptedShortcutPlugin> shortcuts_ = std::make_shared<ScriptedShortcutPlugin>();
    std::map<std::string, RecordedWindow> windows_;
    std::vector<std::string> window_operations_;
    std::vector<MonitorInfo> monitors_;
    std::optional<std::pair<double, double>> cursor_;
    std::expected<std::optional<ClipboardImage>, std::string> clipboard_ = std::optional<ClipboardImage>{};
    // Operates on a recorded window under the lock; false when there is none.
    template <class Change>
    bool change_window(const std::string& label, const std::string& operation, Change change);
};

}  // namespace desktop
