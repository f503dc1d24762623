// A host without a window system: the same builder, set-up, dispatch and events as the desktop
// host, with the calling thread as the main thread. Used by the command runner and the tests;
// the events it is asked to send are recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/app.hpp"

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

    // Builds the application and runs its set-up on this thread.
    std::expected<void, std::string> start(Builder&& builder);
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
};

}  // namespace desktop
