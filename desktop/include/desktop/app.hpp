// The application object of the framework: managed state looked up by type, plugins, events to
// windows, the task runtime, and the routing of every invocation to the plugin or the
// application's command handler. A host (GTK or headless) provides the Runtime underneath.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/invocation.hpp"
#include "desktop/task_runtime.hpp"

namespace desktop {

class App;

struct MessageDialog {
    enum class Kind { Info, Warning, Error } kind = Kind::Info;
    std::string title;
    std::string text;
};

// One entry of the tray menu; a separator has no id.
struct TrayMenuEntry {
    std::string id;
    std::string label;
    bool separator = false;
};

class TrayMenuItem {
public:
    virtual ~TrayMenuItem() = default;
    virtual const std::string& id() const = 0;
    virtual std::string text() const = 0;
    virtual std::expected<void, std::string> set_text(const std::string& text) = 0;
};

struct TraySpec {
    std::string tooltip;
    std::vector<TrayMenuEntry> menu;  // display order
    // Called on the main thread with the chosen item's id.
    std::function<void(App&, const std::string& id)> on_menu;
};

// A monitor with its whole area in physical pixels (not only the work area) and its scale factor.
struct MonitorInfo {
    int x = 0, y = 0, width = 0, height = 0;
    double scale = 1.0;
    bool operator==(const MonitorInfo&) const = default;
};

// An image on the clipboard as RGBA rows without padding.
struct ClipboardImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// A window made at run time; sizes in logical pixels, the page a path of the application's scheme.
struct NewWindow {
    std::string label, title, url;
    double width = 800, height = 600, min_width = 0, min_height = 0;
};

// What a host gives the application: the main loop, windows and process control. The window,
// monitor, pointer and clipboard operations run on the main thread only.
class Runtime {
public:
    virtual ~Runtime() = default;
    // Runs `fn` on the main thread, in order, from any thread.
    virtual void post_main(std::function<void()> fn) = 0;
    // Runs `fn` on the main thread once `delay` has passed, if the host still runs then. A host
    // without a running loop (the headless one) never runs it.
    // Overrides keep the task, so it is taken by value.
    virtual void post_main_after(std::chrono::milliseconds delay,
                                 std::function<void()> fn) {  // NOLINT(performance-unnecessary-value-param)
        (void)delay;
        (void)fn;
    }
    // Sends an event to one window (label) or to every window (nullopt).
    virtual void emit(const std::optional<std::string>& label, const std::string& event,
                      const std::string& payload_json) = 0;
    virtual void exit(int code) = 0;
    virtual void restart() = 0;
    // Shows a message dialog without a parent window and without waiting; `on_closed` runs on the
    // main thread once the user closed it, whatever the answer.
    virtual void show_message_dialog(const MessageDialog& dialog, std::function<void()> on_closed) = 0;
    // Shows, unminimises and focuses a window; false when there is no window of that label.
    virtual bool show_window(const std::string& label) {
        (void)label;
        return false;
    }
    virtual bool hide_window(const std::string& label) {
        (void)label;
        return false;
    }
    // nullopt when there is no window of that label.
    virtual std::optional<bool> is_window_visible(const std::string& label) {
        (void)label;
        return std::nullopt;
    }
    // Whether a window of that label exists.
    virtual bool has_window(const std::string& label) { return is_window_visible(label).has_value(); }
    // Makes a hidden window; the error is the host's text.
    virtual std::expected<void, std::string> create_window(const NewWindow& definition) {
        (void)definition;
        return std::unexpected(std::string("this host cannot create windows"));
    }
    // Each answers false when there is no such window or the host refused. Sizes are logical
    // pixels, positions physical ones.
    virtual bool set_window_size(const std::string& label, double width, double height) {
        (void)label, (void)width, (void)height;
        return false;
    }
    virtual bool set_window_min_size(const std::string& label, double width, double height) {
        (void)label, (void)width, (void)height;
        return false;
    }
    virtual bool set_window_position(const std::string& label, int x, int y) {
        (void)label, (void)x, (void)y;
        return false;
    }
    // Centres the window on the monitor it is on.
    virtual bool center_window(const std::string& label) {
        (void)label;
        return false;
    }
    virtual bool focus_window(const std::string& label) {
        (void)label;
        return false;
    }
    // nullopt when there is no window of that label.
    virtual std::optional<bool> is_window_focused(const std::string& label) {
        (void)label;
        return std::nullopt;
    }
    virtual std::vector<MonitorInfo> monitors() { return {}; }
    // The mouse pointer in physical screen pixels; nullopt where the system does not tell it.
    virtual std::optional<std::pair<double, double>> cursor_position() { return std::nullopt; }
    // The image on the clipboard now: nullopt when it holds none; the error when it cannot be read.
    virtual std::expected<std::optional<ClipboardImage>, std::string> read_clipboard_image() {
        return std::optional<ClipboardImage>{};
    }
    // Opens the web view's developer tools of a window; false when there is no window of that label.
    virtual bool open_devtools(const std::string& label) {
        (void)label;
        return false;
    }
    // A desktop notification outside the windows, title and body only; the error is the
    // notification service's text.
    virtual std::expected<void, std::string> show_notification(const std::string& title, const std::string& body) {
        (void)title;
        (void)body;
        return std::unexpected(std::string("notifications are not available"));
    }
    // The tray icon with its menu; the items come back in the order given.
    virtual std::expected<std::vector<std::shared_ptr<TrayMenuItem>>, std::string> create_tray(
        const TraySpec& definition) = 0;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    virtual std::expected<void, std::string> setup(App&) { return {}; }
    // Handles "plugin:<name>|<command>"; false when the plugin has no such command.
    virtual bool handle(App&, const std::string& command, Invocation& invocation) {
        (void)command;
        (void)invocation;
        return false;
    }
};

struct WindowEvent {
    enum class Kind { CloseRequested, Focused, Blurred, Resized, Moved, Destroyed } kind;
    std::string label;
    bool focused = false;
    // Set by a CloseRequested handler to keep the window open.
    bool* prevent_close = nullptr;
};

enum class RunEvent { Ready, ExitRequested, Exit };

using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using WindowEventHook = std::function<void(App&, WindowEvent&)>;
// Returns false when the command is none of the application's: the framework then rejects it.
using InvokeHandler = std::function<bool(App&, Invocation&&)>;
using RunEventHook = std::function<void(App&, RunEvent)>;
// Decides whether a window may call a plugin command ("plugin:<name>|<command>"); the error is
// the call's rejection text.
using PluginAccessHook =
    std::function<std::expected<void, std::string>(std::string_view command, std::string_view window_label)>;

// The framework's text for a state that was never registered.
std::string state_not_managed(std::string_view key, std::string_view command);
std::string command_not_found(std::string_view command);
// The rejection of a call whose handler threw instead of answering.
std::string command_failed(std::string_view command, std::string_view reason);

class App {
public:
    App(Runtime& runtime, std::vector<std::shared_ptr<Plugin>> plugins, SetupHook setup, WindowEventHook window_hook,
        InvokeHandler invoke_handler, RunEventHook run_hook, PluginAccessHook plugin_access = {});
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Registers a state once per type; false (and the new value dropped) when already managed.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(state_mutex_);
        return states_.emplace(std::type_index(typeid(T)), std::move(value)).second;
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        std::lock_guard lock(state_mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    void emit(const std::string& event, const std::string& payload_json) {
        runtime_.emit(std::nullopt, event, payload_json);
    }
    void emit_to(const std::string& label, const std::string& event, const std::string& payload_json) {
        runtime_.emit(label, event, payload_json);
    }

    TaskRuntime& tasks() { return tasks_; }
    Runtime& runtime() { return runtime_; }
    const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }

    // Plugins' set-up in registration order, then the application's set-up hook.
    std::expected<void, std::string> run_setup();
    // Called by the host on the main thread for every call from a window. A name that is not
    // valid UTF-8 is made valid first (it can then match no command); a plugin call is checked
    // with the access hook before its plugin sees it.
    void invoke(Invocation invocation);
    // The command boundary: runs `work` for the command `name` on its pool (Main: here and now).
    // An exception leaving `work` answers the call with command_failed and is logged with the
    // command's name, so no call is left waiting.
    void run_command(Pool pool, std::string name, ReplyHandle reply, std::function<void()> work);
    void window_event(WindowEvent& event);
    void run_event(RunEvent event);

    void exit(int code) { runtime_.exit(code); }
    void restart() { runtime_.restart(); }

private:
    void invoke_plugin(Invocation& invocation);

    Runtime& runtime_;
    TaskRuntime tasks_;
    std::vector<std::shared_ptr<Plugin>> plugins_;
    SetupHook setup_;
    WindowEventHook window_hook_;
    InvokeHandler invoke_handler_;
    RunEventHook run_hook_;
    PluginAccessHook plugin_access_;
    mutable std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class Builder {
public:
    template <class T>
    Builder& manage(std::shared_ptr<T> value) {
        managed_.push_back([value](App& app) { app.manage<T>(value); });
        return *this;
    }
    Builder& plugin(std::shared_ptr<Plugin> plugin) {
        plugins_.push_back(std::move(plugin));
        return *this;
    }
    bool has_plugin(std::string_view name) const {
        for (const auto& p : plugins_)
            if (p->name() == name) return true;
        return false;
    }
    Builder& setup(SetupHook hook) {
        setup_ = std::move(hook);
        return *this;
    }
    Builder& on_window_event(WindowEventHook hook) {
        window_hook_ = std::move(hook);
        return *this;
    }
    Builder& invoke_handler(InvokeHandler handler) {
        invoke_handler_ = std::move(handler);
        return *this;
    }
    Builder& on_run_event(RunEventHook hook) {
        run_hook_ = std::move(hook);
        return *this;
    }
    // Without this hook every plugin command reaches its plugin.
    Builder& plugin_access(PluginAccessHook hook) {
        plugin_access_ = std::move(hook);
        return *this;
    }

    std::expected<std::unique_ptr<App>, std::string> build(Runtime& runtime);

private:
    std::vector<std::function<void(App&)>> managed_;
    std::vector<std::shared_ptr<Plugin>> plugins_;
    SetupHook setup_;
    WindowEventHook window_hook_;
    InvokeHandler invoke_handler_;
    RunEventHook run_hook_;
    PluginAccessHook plugin_access_;
};

}  // namespace desktop
