#include "desktop/gtk_plugins.hpp"
#include "desktop/request.hpp"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/logging.hpp"
#include "desktop/paths.hpp"
#include "desktop/table_plugin.hpp"
#include "desktop/utf8.hpp"
#include "gtk_internal.hpp"

namespace desktop {
namespace {

struct NoContext {};

bool bool_member(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// ---- shell -------------------------------------------------------------------------------------

void shell_open(NoContext&, App&, Invocation& inv) {
    std::string address = text_member(plugin_arguments(inv), "path");
    if (!is_openable_address(address)) {
        inv.reply.reject_text("only http, https and mailto addresses can be opened");
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "failed to open the address";
        if (error) g_error_free(error);
        inv.reply.reject_text(text);
        return;
    }
    inv.reply.resolve("null");
}

constexpr PluginCommand<NoContext> kShellCommands[] = {{"open", shell_open}};

// ---- dialog ------------------------------------------------------------------------------------

void dialog_message(NoContext&, App&, Invocation& inv) {
    const Json& args = plugin_arguments(inv);
    auto* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                          text_member(args, "message").c_str());
    if (auto title = text_member(args, "title"); !title.empty())
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* reply = new ReplyHandle(inv.reply);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
            gtk_widget_destroy(GTK_WIDGET(d));
            static_cast<ReplyHandle*>(data)->resolve("true");
        }),
        reply, [](gpointer data, GClosure*) { delete static_cast<ReplyHandle*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
}

void file_dialog(Invocation& inv, bool save) {
    const Json& args = plugin_arguments(inv);
    bool directory = !save && bool_member(args, "directory");
    bool multiple = !save && bool_member(args, "multiple");
    std::string title = text_member(args, "title");
    auto* chooser = gtk_file_chooser_native_new(
        title.c_str(), nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE
             : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
        nullptr, nullptr);
    auto* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (auto path = std::filesystem::path(text_member(args, "defaultPath")); !path.empty()) {
        if (save) gtk_file_chooser_set_current_name(fc, path.filename().c_str());
        if (path.has_parent_path()) gtk_file_chooser_set_current_folder(fc, path.parent_path().c_str());
    }
    if (args.contains("filters") && args["filters"].is_array()) {
        for (const auto& f : args["filters"]) {
            auto* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, text_member(f, "name").c_str());
            if (f.is_object() && f.contains("extensions") && f["extensions"].is_array())
                for (const auto& ext : f["extensions"])
                    if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(fc, filter);
        }
    }
    struct Pending {
        ReplyHandle reply;
        bool multiple;
    };
    auto* pending = new Pending{inv.reply, multiple};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                         auto* p = static_cast<Pending*>(data);
                         Json result = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                             Json list = Json::array();
                             for (GSList* it = files; it; it = it->next) {
                                 // File names are bytes; the answer is JSON text.
                                 list.push_back(to_valid_utf8(static_cast<char*>(it->data)));
                                 g_free(it->data);
                             }
                             g_slist_free(files);
                             if (p->multiple) result = list;
                             else if (!list.empty()) result = list[0];
                         }
                         p->reply.resolve(result.dump());
                         delete p;
                         g_object_unref(native);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void dialog_open(NoContext&, App&, Invocation& inv) { file_dialog(inv, false); }
void dialog_save(NoContext&, App&, Invocation& inv) { file_dialog(inv, true); }

constexpr PluginCommand<NoContext> kDialogCommands[] = {
    {"message", dialog_message},
    {"open", dialog_open},
    {"save", dialog_save},
};

// ---- notification ------------------------------------------------------------------------------

}  // namespace

std::expected<void, std::string> show_desktop_notification(const std::string& app_name, const std::string& title,
                                                           const std::string& body) {
    if (!notify_is_initted()) notify_init(app_name.c_str());
    auto* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    const bool shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (shown) return {};
    std::string text = error ? error->message : "notification failed";
    if (error) g_error_free(error);
    return std::unexpected(text);
}

namespace {

struct AppName {
    std::string name;
};

void permission_granted(AppName&, App&, Invocation& inv) { inv.reply.resolve("true"); }
void permission_state(AppName&, App&, Invocation& inv) { inv.reply.resolve("\"granted\""); }

void notify(AppName& app_name, App&, Invocation& inv) {
    const Json& args = plugin_arguments(inv);
    const Json& options = args.contains("options") ? args["options"] : args;
    auto shown = show_desktop_notification(app_name.name, text_member(options, "title", app_name.name),
                                           text_member(options, "body"));
    if (!shown) inv.reply.reject_text(shown.error());
    else inv.reply.resolve("null");
}

constexpr PluginCommand<AppName> kNotificationCommands[] = {
    {"is_permission_granted", permission_granted},
    {"request_permission", permission_state},
    {"permission_state", permission_state},
    {"notify", notify},
    {"show", notify},
};

// ---- clipboard and images ----------------------------------------------------------------------

// Images taken from the clipboard, kept by id until the page releases them ("plugin:resources|close"):
// a screen capture is several megabytes of pixels.
struct ImageStore {
    std::mutex mutex;
    std::map<std::uint64_t, ClipboardImage> images;
    std::uint64_t next = 1;
};

ImageStore& image_store() {
    static ImageStore store;
    return store;
}

void write_text(NoContext&, App&, Invocation& inv) {
    auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    std::string text = text_member(plugin_arguments(inv), "text");
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard);
    inv.reply.resolve("null");
}

void read_image(NoContext&, App& app, Invocation& inv) {
    auto image = app.runtime().read_clipboard_image();
    if (!image) {
        inv.reply.reject_text(image.error());
        return;
    }
    if (!*image) {
        inv.reply.reject_text("the clipboard holds no image");
        return;
    }
    auto& store = image_store();
    std::lock_guard lock(store.mutex);
    auto id = store.next++;
    store.images.emplace(id, std::move(**image));
    inv.reply.resolve(std::to_string(id));
}

// A page may hand over at most this many encoded bytes, and images no wider or taller than this;
// anything larger is refused before or right after its header is read.
constexpr std::size_t kMaxClipboardImageBytes = 64U * 1024U * 1024U;
constexpr int kMaxClipboardImageSide = 12000;

void refuse_large_image(GdkPixbufLoader* loader, gint width, gint height, gpointer refused) {
    if (width <= kMaxClipboardImageSide && height <= kMaxClipboardImageSide) return;
    *static_cast<bool*>(refused) = true;
    // Decode the refused image at one pixel so that its full size is never allocated.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
}

// The gdk-pixbuf loader for the formats a page may hand over, known by their first bytes; none
// for anything else. Only these reach gdk-pixbuf: its other loaders (SVG through librsvg, icons,
// TGA, ...) would parse hostile bytes for no use, and its BMP loader allocates whatever sizes a
// header claims for the header and the gap before the pixels, gigabytes included.
const char* image_loader_type(std::span<const std::uint8_t> bytes) {
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
    };
    using namespace std::string_view_literals;
    if (starts("\x89PNG\r\n\x1a\n"sv)) return "png";
    if (starts("\xff\xd8\xff"sv)) return "jpeg";
    if (starts("GIF87a"sv) || starts("GIF89a"sv)) return "gif";
    if (starts("II*\0"sv) || starts("MM\0*"sv)) return "tiff";
    if (starts("RIFF"sv) && starts("WEBP"sv, 8)) return "webp";
    return nullptr;
}

// True when the header of a PNG or GIF names a side over the limit. Their loaders allocate
// the whole picture (a GIF its logical screen) from the header, whatever "size-prepared" asks for,
// so these are refused before any loader sees them.
bool header_names_large_side(std::string_view type, std::span<const std::uint8_t> b) {
    auto large = [](std::uint32_t width, std::uint32_t height) {
        return width > kMaxClipboardImageSide || height > kMaxClipboardImageSide;
    };
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
               b[at + 3];
    };
    auto le16 = [&](std::size_t at) { return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8); };
    if (type == "png" && b.size() >= 24) return large(be32(16), be32(20));
    if (type == "gif" && b.size() >= 10) return large(le16(6), le16(8));
    return false;
}

// Decodes an encoded image; the caller owns the answer.
std::expected<GdkPixbuf*, std::string> decode_pixbuf(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::unexpected("the image is empty");
    if (bytes.size() > kMaxClipboardImageBytes) return std::unexpected("the image is too large");
    const char* type = image_loader_type(bytes);
    if (!type) return std::unexpected("the image cannot be read: not a PNG, JPEG, GIF, WebP or TIFF image");
    if (header_names_large_side(type, bytes)) return std::unexpected("the image is too large");
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    if (!loader) {
        std::string reason = std::string("the image cannot be read: ") + (error ? error->message : type);
        if (error) g_error_free(error);
        return std::unexpected(reason);
    }
    bool refused = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(refuse_large_image), &refused);
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) != FALSE;
    // Closing also reports a truncated image; an earlier error is the one kept.
    ok = (gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) != FALSE) && ok;
    GdkPixbuf* pixbuf = ok && !refused ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) g_object_ref(pixbuf);
    std::string reason = refused ? "the image is too large"
                                 : (error && error->message ? std::string("the image cannot be read: ") + error->message
                                                            : std::string("the image cannot be read"));
    if (error) g_error_free(error);
    g_object_unref(loader);
    if (!pixbuf) return std::unexpected(reason);
    return pixbuf;
}

// A pixbuf holding a copy of a held image's pixels.
std::expected<GdkPixbuf*, std::string> pixbuf_of(const ClipboardImage& image) {
    const auto width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    if (width <= 0 || height <= 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return std::unexpected("the held image is empty");
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (!pixbuf) return std::unexpected("the image is too large");
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y)
        std::copy_n(image.rgba.data() + static_cast<std::ptrdiff_t>(y) * width * 4, static_cast<std::size_t>(width) * 4,
                    pixels + static_cast<std::ptrdiff_t>(y) * stride);
    return pixbuf;
}

// Bytes sent by the page: the request reader turns an array of byte values into a binary value; a
// plain array is taken too.
std::expected<std::vector<std::uint8_t>, std::string> byte_values(const Json& value) {
    if (value.is_binary()) {
        if (value.get_binary().size() > kMaxClipboardImageBytes) return std::unexpected("the image is too large");
        return std::vector<std::uint8_t>(value.get_binary().begin(), value.get_binary().end());
    }
    if (!value.is_array()) return std::unexpected("the image must be bytes");
    if (value.size() > kMaxClipboardImageBytes) return std::unexpected("the image is too large");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& byte : value) {
        if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255)
            return std::unexpected("the image must be bytes");
        bytes.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    return bytes;
}

// The image of a write_image call: its "image" is the encoded bytes as numbers 0 to 255, or the
// id of an image the host holds (one read from the clipboard earlier).
std::expected<GdkPixbuf*, std::string> argument_image(const Json& args) {
    const Json* image = args.is_object() && args.contains("image") ? &args["image"] : nullptr;
    if (!image) return std::unexpected("missing image");
    if (image->is_number_unsigned()) {
        auto& store = image_store();
        std::lock_guard lock(store.mutex);
        auto it = store.images.find(image->get<std::uint64_t>());
        if (it == store.images.end()) return std::unexpected("image not found");
        return pixbuf_of(it->second);
    }
    if (image->is_binary()) return decode_pixbuf(image->get_binary());
    if (!image->is_array()) return std::unexpected("the image must be bytes or an image id");
    auto bytes = byte_values(*image);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_pixbuf(*bytes);
}

void write_image(NoContext&, App&, Invocation& inv) {
    auto image = argument_image(plugin_arguments(inv));
    if (!image) {
        inv.reply.reject_text(image.error());
        return;
    }
    auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_image(clipboard, *image);
    gtk_clipboard_store(clipboard);
    g_object_unref(*image);
    inv.reply.resolve("null");
}

constexpr PluginCommand<NoContext> kClipboardCommands[] = {
    {"write_text", write_text},
    {"read_image", read_image},
    {"write_image", write_image},
};

std::uint64_t rid_argument(const Invocation& inv) {
    const Json& args = plugin_arguments(inv);
    return args.contains("rid") && args["rid"].is_number_unsigned() ? args["rid"].get<std::uint64_t>() : 0;
}

// Runs `use` with the image the call names by its "rid", under the store's lock.
template <class Use>
void with_image(Invocation& inv, Use use) {
    auto& store = image_store();
    std::lock_guard lock(store.mutex);
    auto it = store.images.find(rid_argument(inv));
    if (it == store.images.end()) inv.reply.reject_text("image not found");
    else use(it->second);
}

void image_size(NoContext&, App&, Invocation& inv) {
    with_image(inv, [&](const ClipboardImage& image) {
        inv.reply.resolve(Json{{"width", image.width}, {"height", image.height}}.dump());
    });
}

void image_rgba(NoContext&, App&, Invocation& inv) {
    with_image(inv, [&](const ClipboardImage& image) { inv.reply.resolve(Json(image.rgba).dump()); });
}

// The pixels and the other arguments in one byte body (see read_webp_request) -> {bytes, quality}:
// the first encoding of at most maxBytes, else the one at the last quality. Encoding a large
// picture at several qualities takes a while, so it runs on the blocking pool and never holds the
// main loop.
void image_encode_webp(NoContext&, App& app, Invocation& inv) {
    if (!inv.payload.is_raw()) {
        inv.reply.reject_text("encode_webp takes a byte body, not JSON arguments");
        return;
    }
    // Held by the task: the request's pixels are a view into it.
    auto body = std::make_shared<const RawBody>(std::move(std::get<RawBody>(inv.payload.body)));
    auto request = read_webp_request(*body);
    if (!request) {
        inv.reply.reject_text(request.error());
        return;
    }
    app.tasks().spawn_blocking([reply = inv.reply, body, request = std::move(*request)]() mutable {
        auto encoded = encode_webp_ladder(request.rgba, request.width, request.height, request.qualities,
                                          request.max_bytes);
        if (!encoded) reply.reject_text(encoded.error());
        else reply.resolve(Json{{"bytes", encoded->bytes}, {"quality", encoded->quality}}.dump());
    });
}

constexpr PluginCommand<NoContext> kImageCommands[] = {
    {"size", image_size},
    {"rgba", image_rgba},
    {"encode_webp", image_encode_webp},
};

// Releasing a resource that is already gone is not an error: the page releases in every case.
void resource_close(NoContext&, App&, Invocation& inv) {
    const auto rid = rid_argument(inv);
    {
        auto& store = image_store();
        std::lock_guard lock(store.mutex);
        store.images.erase(rid);
    }
    inv.reply.resolve("null");
}

constexpr PluginCommand<NoContext> kResourceCommands[] = {{"close", resource_close}};

// ---- autostart ---------------------------------------------------------------------------------

struct AutostartEntry {
    std::string app_name;
    std::string identifier;

    std::filesystem::path path() const {
        std::filesystem::path config;
        if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/') config = c;
        else if (auto home = paths::home_dir()) config = *home / ".config";
        return config / "autostart" / (identifier + ".desktop");
    }
};

void autostart_is_enabled(AutostartEntry& entry, App&, Invocation& inv) {
    std::error_code ec;
    inv.reply.resolve(std::filesystem::exists(entry.path(), ec) ? "true" : "false");
}

void autostart_enable(AutostartEntry& entry, App&, Invocation& inv) {
    auto file = entry.path();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::ofstream out(file);
    out << "[Desktop Entry]\nType=Application\nName=" << entry.app_name << "\nExec=\"" << exe.string()
        << "\"\nX-GNOME-Autostart-enabled=true\n";
    if (!out) inv.reply.reject_text("failed to write " + file.string());
    else inv.reply.resolve("null");
}

void autostart_disable(AutostartEntry& entry, App&, Invocation& inv) {
    std::error_code ec;
    std::filesystem::remove(entry.path(), ec);
    if (ec) inv.reply.reject_text(ec.message());
    else inv.reply.resolve("null");
}

constexpr PluginCommand<AutostartEntry> kAutostartCommands[] = {
    {"is_enabled", autostart_is_enabled},
    {"enable", autostart_enable},
    {"disable", autostart_disable},
};

// ---- log ---------------------------------------------------------------------------------------

void log_message(NoContext&, App&, Invocation& inv) {
    log::target("webview")->info("{}", text_member(plugin_arguments(inv), "message"));
    inv.reply.resolve("null");
}

constexpr PluginCommand<NoContext> kLogCommands[] = {{"log", log_message}};

// A plugin that answers every command of its name as unsupported: the back end uses it directly.
std::shared_ptr<Plugin> passive_plugin(std::string name) {
    return make_table_plugin<NoContext>(std::move(name), {}, {});
}

}  // namespace

namespace {

std::string lowercase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A mail address may carry headers, but a mail program takes "attach" or "attachment" as files to
// send along: a page could mail out any file of the user's.
bool mailto_names_attachment(std::string_view address) {
    const auto question = address.find('?');
    if (question == std::string_view::npos) return false;
    std::string_view query = address.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto name = lowercase(percent_decode(field.substr(0, field.find('='))));
        if (name == "attach" || name == "attachment") return true;
    }
    return false;
}

}  // namespace

namespace {

std::expected<ImageSize, std::string> size_of(std::expected<GdkPixbuf*, std::string> image) {
    if (!image) return std::unexpected(image.error());
    ImageSize size{gdk_pixbuf_get_width(*image), gdk_pixbuf_get_height(*image)};
    g_object_unref(*image);
    return size;
}

}  // namespace

std::expected<ImageSize, std::string> clipboard_image_size(std::span<const std::uint8_t> bytes) {
    return size_of(decode_pixbuf(bytes));
}

std::expected<ImageSize, std::string> write_image_size(const Json& args) { return size_of(argument_image(args)); }

bool is_openable_address(const std::string& address) {
    const auto lower = lowercase(address);
    if (lower.starts_with("mailto:")) return !mailto_names_attachment(address);
    return lower.starts_with("http://") || lower.starts_with("https://");
}

std::shared_ptr<Plugin> make_single_instance_plugin() { return passive_plugin("single-instance"); }
std::shared_ptr<Plugin> make_shell_plugin() { return make_table_plugin<NoContext>("shell", {}, kShellCommands); }
std::shared_ptr<Plugin> make_dialog_plugin() { return make_table_plugin<NoContext>("dialog", {}, kDialogCommands); }
std::shared_ptr<Plugin> make_notification_plugin(std::string app_name) {
    return make_table_plugin<AppName>("notification", {std::move(app_name)}, kNotificationCommands);
}
std::shared_ptr<Plugin> make_clipboard_plugin() {
    return make_table_plugin<NoContext>("clipboard-manager", {}, kClipboardCommands);
}
std::shared_ptr<Plugin> make_autostart_plugin(std::string app_name, std::string identifier) {
    return make_table_plugin<AutostartEntry>("autostart", {std::move(app_name), std::move(identifier)},
                                             kAutostartCommands);
}
std::shared_ptr<Plugin> make_updater_plugin(const std::string&) {
    // Update checks run in the application's own commands, which pass their manifest address
    // themselves; the plugin only answers its page-side commands as unsupported.
    return passive_plugin("updater");
}
std::shared_ptr<Plugin> make_log_plugin() { return make_table_plugin<NoContext>("log", {}, kLogCommands); }
std::shared_ptr<Plugin> make_image_plugin() { return make_table_plugin<NoContext>("image", {}, kImageCommands); }
std::shared_ptr<Plugin> make_resources_plugin() {
    return make_table_plugin<NoContext>("resources", {}, kResourceCommands);
}

std::size_t held_image_count() {
    auto& store = image_store();
    std::lock_guard lock(store.mutex);
    return store.images.size();
}

}  // namespace desktop
