// The framework plugins of the desktop host, each answering its "plugin:<name>|<command>" calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "desktop/app.hpp"

namespace desktop {

std::shared_ptr<Plugin> make_single_instance_plugin();
// Opens http, https and mailto addresses with the desktop's default handler; nothing else.
std::shared_ptr<Plugin> make_shell_plugin();
std::shared_ptr<Plugin> make_dialog_plugin();
std::shared_ptr<Plugin> make_notification_plugin(std::string app_name);
// One libnotify notification (title and body, the service's defaults otherwise).
std::expected<void, std::string> show_desktop_notification(const std::string& app_name, const std::string& title,
                                                           const std::string& body);
std::shared_ptr<Plugin> make_clipboard_plugin();
// The size of an encoded image (PNG, JPEG, WebP, ...) as "plugin:clipboard-manager|write_image"
// would put it on the clipboard, or why it would refuse the bytes.
struct ImageSize {
    int width = 0;
    int height = 0;
};
std::expected<ImageSize, std::string> clipboard_image_size(std::span<const std::uint8_t> bytes);
// The same for the arguments of a write_image call: "image" holds the encoded bytes (byte values,
// or the bytes the request reader gathered from them) or the id of an image the host holds.
std::expected<ImageSize, std::string> write_image_size(const Json& args);
std::shared_ptr<Plugin> make_global_shortcut_plugin();
// Start at login through an XDG autostart entry.
std::shared_ptr<Plugin> make_autostart_plugin(std::string app_name, std::string identifier);
std::shared_ptr<Plugin> make_updater_plugin(const std::string& config_json);
std::shared_ptr<Plugin> make_log_plugin();
// Images held for the page between calls (clipboard screenshots): "plugin:image|size" and "rgba";
// and "plugin:image|encode_webp", the WebP encoder of the pictures the page prepares.
std::shared_ptr<Plugin> make_image_plugin();
// Encodes RGBA pixels (4 bytes a pixel, rows top to bottom) as lossy WebP at each quality (0 to 1)
// in turn and keeps the first result of at most `max_bytes`; when none fits, the last one made,
// so that the caller decides what a result that is too large means.
struct EncodedWebp {
    std::vector<std::uint8_t> bytes;
    double quality = 0;
};
std::expected<EncodedWebp, std::string> encode_webp_ladder(std::span<const std::uint8_t> rgba, int width, int height,
                                                           std::span<const double> qualities, std::size_t max_bytes);
// An encode_webp call's body: the arguments as a small JSON object {"width", "height",
// "qualities", "maxBytes"}, one NUL byte, then exactly width x height x 4 RGBA bytes. The pixels
// travel as bytes because as JSON numbers a screenshot is several times its size to send and read.
inline constexpr std::size_t kWebpHeaderLimit = 4096;  // the NUL lies within this many bytes
struct WebpRequest {
    std::span<const std::uint8_t> rgba;  // inside the body read
    int width = 0;
    int height = 0;
    std::vector<double> qualities;
    std::size_t max_bytes = 0;
};
// The request a body holds, refused (with the encoder's own texts where they apply) unless it can
// be encoded as it is.
std::expected<WebpRequest, std::string> read_webp_request(std::span<const std::uint8_t> body);
// "plugin:resources|close" with a "rid": releases an image read from the clipboard.
std::shared_ptr<Plugin> make_resources_plugin();
// How many clipboard images are held for the page.
std::size_t held_image_count();

// True for the external addresses that may be opened: http, https and mailto.
bool is_openable_address(const std::string& address);

}  // namespace desktop
