// The desktop host: GTK3 windows with WebKitGTK web views showing the embedded front end, the
// application's scheme and the ipc scheme for commands, events into pages, the tray, dialogs,
// single instance and process control.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app.hpp"

namespace desktop {

struct WindowSpec {
    std::string label;
    std::string title;
    std::string url;  // path of the page within the application's scheme
    int width = 800, height = 600;
    int min_width = 0, min_height = 0;
    bool center = false;
    bool visible = false;
    bool focus = true;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct GtkHostOptions {
    std::string identifier;  // names the instance lock, the tray and the web view data folder
    std::string name;        // application name (WebDriver browserName, tray title)
    std::string version;     // answered to "plugin:app|version"
    std::string scheme = "quillmere";
    std::vector<WindowSpec> windows;
    std::function<SchemeResponse(const std::string& path)> serve_asset;
    std::vector<std::uint8_t> icon_rgba;  // square RGBA image for windows and the tray
    int icon_size = 32;
    bool automation = false;  // let WebKitWebDriver drive the windows
    // String fields (name, value) added to every page's window.__QUILLMERE__ before its scripts run.
    std::vector<std::pair<std::string, std::string>> page_info;
    // What a window shows before its page has painted, per theme (CSS colours such as "#f5f7fa"):
    // the same colours the page paints first, so that nothing flashes in between.
    std::string first_frame_light = "#ffffff";
    std::string first_frame_dark = "#000000";
    // The native message shown when the pages' process keeps crashing and is no longer reloaded.
    std::string page_crash_title = "Page stopped";
    std::string page_crash_text =
        "The window's page stopped unexpectedly three times within a minute and is no longer reloaded "
        "automatically. Close this message to try once more.";
    // Called in the running copy when another copy of the program starts.
    std::function<void(App&)> on_second_instance;
};

// Opens the display the windows will show on. Called first, before anything is created on disk, so
// that a start without a graphical session leaves nothing behind; the error names what is missing.
std::expected<void, std::string> open_display(int& argc, char**& argv);

class GtkHost final : public Runtime {
public:
    explicit GtkHost(GtkHostOptions options);
    ~GtkHost() override;

    // Runs the application until it exits and returns the exit code. When another copy already
    // runs, that copy is asked to show itself and this returns 0 at once.
    int run(int argc, char** argv, Builder&& builder);

    void post_main(std::function<void()> fn) override;
    void post_main_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void emit(const std::optional<std::string>& label, const std::string& event,
              const std::string& payload_json) override;
    void exit(int code) override;
    void restart() override;
    void show_message_dialog(const MessageDialog& dialog, std::function<void()> on_closed) override;
    bool show_window(const std::string& label) override;
    bool hide_window(const std::string& label) override;
    std::optional<bool> is_window_visible(const std::string& label) override;
    bool open_devtools(const std::string& label) override;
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
    std::expected<void, std::string> show_notification(const std::string& title, const std::string& body) override;
    std::expected<std::vector<std::shared_ptr<TrayMenuItem>>, std::string> create_tray(
        const TraySpec& definition) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace desktop
