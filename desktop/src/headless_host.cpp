/*
 * Stands in for a desktop: windows, tray, dialogs, clipboard and events are plain records that can
 * be set and read back. The thread that calls invoke or pump_until acts as the main thread, and
 * posted work runs only when such a call reaches run_posted. One mutex guards the records and the
 * queue, and callbacks are run after it is released because they may call back into the host.
 * start must succeed in building the application before commands or tray choices are sent.
 */
#include "desktop/headless_host.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "desktop/request.hpp"

namespace desktop {

HeadlessHost::~HeadlessHost() {
    // Tasks may still hold the application; let them finish before it goes away. Own threads may
    // wait for work they posted to this thread, so that work keeps running meanwhile.
    if (!app_) return;
    // Comes first so that own threads in a long wait end at their next check and the loop below
    // can finish.
    app_->tasks().request_stop();
    while (!app_->tasks().wait_threads(std::chrono::milliseconds(10))) run_posted();
    app_->tasks().wait_idle();
    // Gone before the members below: a state's own thread may still send an event while the
    // application is taken down.
    app_.reset();
}

std::expected<void, std::string> HeadlessHost::start(Builder&& builder) {
    // A shortcut plugin the builder already has is kept. This must happen before build, which
    // moves the plugin list out of the builder.
    if (!builder.has_plugin("global-shortcut")) builder.plugin(shortcuts_);
    auto app = builder.build(*this);
    if (!app) return std::unexpected(app.error());
    // Stored before the setup runs, so app_ is there for whatever the setup triggers. It stays
    // even if the setup fails, and the destructor then takes it down.
    app_ = std::move(*app);
    auto setup = app_->run_setup();
    run_posted();
    return setup;
}

std::optional<Reply> HeadlessHost::invoke(const std::string& command, Payload payload, const std::string& window,
                                          std::chrono::milliseconds timeout) {
    // Shared with the reply handle, so an answer that comes after the timeout still has a place to
    // be written to.
    auto result = std::make_shared<std::optional<Reply>>();
    ReplyHandle handle([this, result](Reply reply) {
        {
            std::lock_guard lock(mutex_);
            *result = std::move(reply);
        }
        wake_.notify_all();
    });
    // The reply may already be there when this returns, as for a command that runs on the main
    // pool. The handle locks mutex_ to store it, so the mutex must not be held here.
    app_->invoke(Invocation{command, window, std::move(payload), handle});
    // One deadline for the whole call; being woken for posted work does not extend it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        run_posted();
        std::unique_lock lock(mutex_);
        // Looked at before the exit state, so a command that answers and also asks for an exit
        // still gets its reply through.
        if (result->has_value()) return std::move(**result);
        if (restart_requested_ || exit_code_) return std::nullopt;  // the process would end here
        // Posted work ends the wait too, since a command may need this thread before it can
        // answer. False means the deadline passed with nothing to act on.
        if (!wake_.wait_until(lock, deadline, [&] {
                return result->has_value() || !posted_.empty() || restart_requested_ || exit_code_.has_value();
            }))
            return std::nullopt;
    }
}

std::optional<Reply> HeadlessHost::request(std::string_view path, std::string_view content_type, std::string_view body,
                                           const std::string& window, std::chrono::milliseconds timeout) {
    auto read = read_command_request(path, content_type, body);
    // A request that cannot be read becomes a rejection with the reader's text; the application
    // never sees it.
    if (!read) return Reply{false, {}, read.error().text};
    return invoke(read->command, std::move(read->payload), window, timeout);
}

// Takes one function at a time and runs it without the lock, so it may post more work. That work
// runs in the same call, which ends only once the queue is empty.
void HeadlessHost::run_posted() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) return;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        fn();
    }
}

bool HeadlessHost::pump_until(const std::function<bool()>& until, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        run_posted();
        // Tested before the deadline, so the condition is checked at least once even with a
        // timeout of zero. No lock is held, so it may use the host's accessors.
        if (until()) return true;
        std::unique_lock lock(mutex_);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Woken by posted work; a condition met by another thread is seen at the next tick.
        wake_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                         [&] { return !posted_.empty(); });
    }
}

// `change` runs with mutex_ held, so it must not call host methods that lock it. An unknown label
// returns false and records no operation.
template <class Change>
bool HeadlessHost::change_window(const std::string& label, const std::string& operation, Change change) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    change(it->second);
    window_operations_.push_back(operation);
    return true;
}

void HeadlessHost::add_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    // An existing window keeps its state, and no operation is recorded.
    windows_.try_emplace(label);
}

std::optional<HeadlessHost::RecordedWindow> HeadlessHost::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> HeadlessHost::window_operations() const {
    std::lock_guard lock(mutex_);
    return window_operations_;
}

// Sets the state without recording an operation, unlike focus_window; an unknown label is ignored.
void HeadlessHost::set_window_focused(const std::string& label, bool focused) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.focused = focused;
}

void HeadlessHost::set_monitors(std::vector<MonitorInfo> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
}

void HeadlessHost::set_cursor(std::optional<std::pair<double, double>> position) {
    std::lock_guard lock(mutex_);
    cursor_ = position;
}

void HeadlessHost::set_clipboard_image(std::expected<std::optional<ClipboardImage>, std::string> image) {
    std::lock_guard lock(mutex_);
    // Holds any of the outcomes a read can have: an error text, no image, or an image.
    clipboard_ = std::move(image);
}

namespace {

std::string size_text(double width, double height) { return fmt::format("{}x{}", width, height); }

}  // namespace

bool HeadlessHost::show_window(const std::string& label) {
    return change_window(label, "show " + label, [](RecordedWindow& w) { w.visible = true; });
}

bool HeadlessHost::hide_window(const std::string& label) {
    return change_window(label, "hide " + label, [](RecordedWindow& w) {
        w.visible = false;
        // A hidden window does not keep the focus, and showing it again does not give it back.
        w.focused = false;
    });
}

std::optional<bool> HeadlessHost::is_window_visible(const std::string& label) {
    auto w = window(label);
    // Nullopt means there is no such window, which callers can tell from a hidden one.
    if (!w) return std::nullopt;
    return w->visible;
}

std::expected<void, std::string> HeadlessHost::create_window(const NewWindow& definition) {
    std::lock_guard lock(mutex_);
    // Check and insertion share one lock, so of two calls with the same label just one succeeds. A
    // refused call records no operation.
    if (windows_.contains(definition.label))
        return std::unexpected("a window labelled " + definition.label + " exists");
    auto& w = windows_[definition.label];
    w.width = definition.width;
    w.height = definition.height;
    w.min_width = definition.min_width;
    w.min_height = definition.min_height;
    window_operations_.push_back("create " + definition.label + " " + definition.url + " " + definition.title + " " +
                                 size_text(definition.width, definition.height) + " min " +
                                 size_text(definition.min_width, definition.min_height));
    return {};
}

bool HeadlessHost::set_window_size(const std::string& label, double width, double height) {
    return change_window(label, "size " + label + " " + size_text(width, height), [&](RecordedWindow& w) {
        w.width = width;
        w.height = height;
    });
}

bool HeadlessHost::set_window_min_size(const std::string& label, double width, double height) {
    return change_window(label, "min-size " + label + " " + size_text(width, height), [&](RecordedWindow& w) {
        w.min_width = width;
        w.min_height = height;
    });
}

bool HeadlessHost::set_window_position(const std::string& label, int x, int y) {
    return change_window(label, fmt::format("position {} {},{}", label, x, y), [&](RecordedWindow& w) {
        w.position = std::pair{x, y};
        // An explicit position ends the centering; center_window sets the flag but leaves the last
        // position in place.
        w.centered = false;
    });
}

bool HeadlessHost::center_window(const std::string& label) {
    return change_window(label, "center " + label, [](RecordedWindow& w) { w.centered = true; });
}

bool HeadlessHost::focus_window(const std::string& label) {
    return change_window(label, "focus " + label, [](RecordedWindow& w) { w.focused = true; });
}

std::optional<bool> HeadlessHost::is_window_focused(const std::string& label) {
    auto w = window(label);
    if (!w) return std::nullopt;
    return w->focused;
}

std::vector<MonitorInfo> HeadlessHost::monitors() {
    std::lock_guard lock(mutex_);
    return monitors_;
}

std::optional<std::pair<double, double>> HeadlessHost::cursor_position() {
    std::lock_guard lock(mutex_);
    return cursor_;
}

std::expected<std::optional<ClipboardImage>, std::string> HeadlessHost::read_clipboard_image() {
    std::lock_guard lock(mutex_);
    return clipboard_;
}

std::vector<RecordedEvent> HeadlessHost::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::pair<std::string, std::string>> HeadlessHost::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

std::expected<void, std::string> HeadlessHost::show_notification(const std::string& title, const std::string& body) {
    std::lock_guard lock(mutex_);
    notifications_.emplace_back(title, body);
    return {};
}

std::vector<MessageDialog> HeadlessHost::dialogs() const {
    std::lock_guard lock(mutex_);
    return dialogs_;
}

void HeadlessHost::show_message_dialog(const MessageDialog& dialog, std::function<void()> on_closed) {
    std::lock_guard lock(mutex_);
    dialogs_.push_back(dialog);
    // The callback waits here until close_dialogs, while the entry in dialogs_ stays as a record
    // after closing.
    open_dialogs_.push_back(std::move(on_closed));
}

void HeadlessHost::close_dialogs() {
    std::vector<std::function<void()>> closing;
    {
        std::lock_guard lock(mutex_);
        // The list is emptied before the callbacks run, so a dialog opened by one of them waits
        // for the next close_dialogs call.
        closing.swap(open_dialogs_);
    }
    for (auto& on_closed : closing) on_closed();
    run_posted();
}

namespace {

// A menu item shared by the host and whoever created the tray, so a set_text on one side shows up
// in tray_menu. The text has its own mutex; the id never changes and needs none.
class RecordedItem final : public TrayMenuItem {
public:
    RecordedItem(std::string id, std::string text) : id_(std::move(id)), text_(std::move(text)) {}
    const std::string& id() const override { return id_; }
    std::string text() const override {
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::expected<void, std::string> set_text(const std::string& text) override {
        std::lock_guard lock(mutex_);
        text_ = text;
        return {};
    }

private:
    std::string id_;
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace

std::expected<std::vector<std::shared_ptr<TrayMenuItem>>, std::string> HeadlessHost::create_tray(
    const TraySpec& definition) {
    std::vector<std::shared_ptr<TrayMenuItem>> items;
    items.reserve(definition.menu.size());
    for (const auto& entry : definition.menu) items.push_back(std::make_shared<RecordedItem>(entry.id, entry.label));
    std::lock_guard lock(mutex_);
    tray_ = definition;
    // The same item objects are kept in menu order. A second tray replaces the first.
    tray_items_ = items;
    return items;
}

std::optional<std::vector<HeadlessHost::RecordedTrayItem>> HeadlessHost::tray_menu() const {
    std::lock_guard lock(mutex_);
    if (!tray_) return std::nullopt;
    std::vector<RecordedTrayItem> out;
    for (std::size_t i = 0; i < tray_items_.size(); ++i)
        out.push_back({tray_items_[i]->id(), tray_items_[i]->text(), tray_->menu[i].separator});
    return out;
}

void HeadlessHost::choose_tray_item(const std::string& id) {
    std::function<void(App&, const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        // Copied so that it can run without the lock: a handler may well call exit or a window
        // method, which lock mutex_. The id is passed on without a check against the menu.
        if (tray_) handler = tray_->on_menu;
    }
    if (handler) handler(*app_, id);
    run_posted();
}

std::optional<int> HeadlessHost::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

bool HeadlessHost::restart_requested() const {
    std::lock_guard lock(mutex_);
    return restart_requested_;
}

void HeadlessHost::post_main(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    // Wakes a waiting invoke or pump_until, which then runs the function on its own thread.
    wake_.notify_all();
}

void HeadlessHost::emit(const std::optional<std::string>& label, const std::string& event,
                        const std::string& payload_json) {
    std::lock_guard lock(mutex_);
    // Does not wake a waiter, so pump_until notices a condition on events at its next tick.
    events_.push_back(RecordedEvent{label, event, payload_json});
}

void HeadlessHost::exit(int code) {
    {
        std::lock_guard lock(mutex_);
        // The first exit code stands; later calls only wake the waiters.
        if (!exit_code_) exit_code_ = code;
    }
    wake_.notify_all();
}

void HeadlessHost::restart() {
    {
        std::lock_guard lock(mutex_);
        restart_requested_ = true;
    }
    wake_.notify_all();
}

}  // namespace desktop
