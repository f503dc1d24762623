#include "desktop/gtk_plugins.hpp"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>

#include "desktop/logging.hpp"
#include "desktop/paths.hpp"

namespace desktop {
namespace {

Json args_of(const Invocation& inv) { return inv.payload.is_raw() ? Json::object() : inv.payload.json(); }

void unsupported(Invocation& inv, const std::string& plugin, const std::string& command) {
    inv.reply.reject_text("plugin:" + plugin + "|" + command + " is not supported on this platform");
}

// A plugin that answers every command of its name as unsupported: the back end uses it directly.
class PassivePlugin : public Plugin {
public:
    explicit PassivePlugin(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    bool handle(App&, const std::string& command, Invocation& inv) override {
        unsupported(inv, name_, command);
        return true;
    }

private:
    std::string name_;
};

class ShellPlugin final : public Plugin {
public:
    std::string name() const override { return "shell"; }
    bool handle(App&, const std::string& command, Invocation& inv) override {
        if (command != "open") {
            unsupported(inv, "shell", command);
            return true;
        }
        auto args = args_of(inv);
        std::string address = args.value("path", "");
        if (!is_openable_address(address)) {
            inv.reply.reject_text("only http, https and mailto addresses can be opened");
            return true;
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
            std::string text = error ? error->message : "failed to open the address";
            if (error) g_error_free(error);
            inv.reply.reject_text(text);
            return true;
        }
        inv.reply.resolve("null");
        return true;
    }
};

class DialogPlugin final : public Plugin {
public:
    std::string name() const override { return "dialog"; }
    bool handle(App&, const std::string& command, Invocation& inv) override {
        auto args = args_of(inv);
        if (command == "message") {
            auto* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                                  args.value("message", "").c_str());
            if (args.contains("title") && args["title"].is_string())
                gtk_window_set_title(GTK_WINDOW(dialog), args["title"].get<std::string>().c_str());
            auto* reply = new ReplyHandle(inv.reply);
            g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                                      gtk_widget_destroy(GTK_WIDGET(d));
                                      static_cast<ReplyHandle*>(data)->resolve("true");
                                  }),
                                  reply, [](gpointer data, GClosure*) { delete static_cast<ReplyHandle*>(data); },
                                  GConnectFlags(0));
            gtk_widget_show_all(dialog);
            return true;
        }
        if (command != "open" && command != "save") {
            unsupported(inv, "dialog", command);
            return true;
        }
        bool save = command == "save";
        bool directory = !save && args.value("directory", false);
        bool multiple = !save && args.value("multiple", false);
        std::string title = args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>() : "";
        auto* chooser = gtk_file_chooser_native_new(
            title.c_str(), nullptr,
            save ? GTK_FILE_CHOOSER_ACTION_SAVE
                 : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
            nullptr, nullptr);
        auto* fc = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_select_multiple(fc, multiple);
        if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
        if (args.contains("defaultPath") && args["defaultPath"].is_string()) {
            std::string path = args["defaultPath"].get<std::string>();
            if (save) gtk_file_chooser_set_current_name(fc, std::filesystem::path(path).filename().c_str());
            if (std::filesystem::path(path).has_parent_path())
                gtk_file_chooser_set_current_folder(fc, std::filesystem::path(path).parent_path().c_str());
        }
        if (args.contains("filters") && args["filters"].is_array()) {
            for (const auto& f : args["filters"]) {
                auto* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, f.value("name", "").c_str());
                if (f.contains("extensions") && f["extensions"].is_array())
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
                                     list.push_back(static_cast<char*>(it->data));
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
        return true;
    }
};

class NotificationPlugin final : public Plugin {
public:
    explicit NotificationPlugin(std::string app_name) : app_name_(std::move(app_name)) {}
    std::string name() const override { return "notification"; }
    bool handle(App&, const std::string& command, Invocation& inv) override {
        if (command == "is_permission_granted" || command == "request_permission" || command == "permission_state") {
            inv.reply.resolve(command == "is_permission_granted" ? "true" : "\"granted\"");
            return true;
        }
        if (command != "notify" && command != "show") {
            unsupported(inv, "notification", command);
            return true;
        }
        auto args = args_of(inv);
        const Json& options = args.contains("options") ? args["options"] : args;
        if (!notify_is_initted()) notify_init(app_name_.c_str());
        auto* n = notify_notification_new(options.value("title", app_name_).c_str(), options.value("body", "").c_str(), nullptr);
        GError* error = nullptr;
        bool shown = notify_notification_show(n, &error);
        g_object_unref(n);
        if (!shown) {
            std::string text = error ? error->message : "notification failed";
            if (error) g_error_free(error);
            inv.reply.reject_text(text);
        } else {
            inv.reply.resolve("null");
        }
        return true;
    }

private:
    std::string app_name_;
};

// Images taken from the clipboard, kept by id until the page has read them.
struct ImageStore {
    std::mutex mutex;
    std::map<std::uint64_t, GdkPixbuf*> images;
    std::uint64_t next = 1;
};

ImageStore& image_store() {
    static ImageStore store;
    return store;
}

class ClipboardPlugin final : public Plugin {
public:
    std::string name() const override { return "clipboard-manager"; }
    bool handle(App&, const std::string& command, Invocation& inv) override {
        auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        auto args = args_of(inv);
        if (command == "write_text") {
            std::string text = args.value("text", "");
            gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
            gtk_clipboard_store(clipboard);
            inv.reply.resolve("null");
        } else if (command == "read_image") {
            GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard);
            if (!pixbuf) {
                inv.reply.reject_text("the clipboard holds no image");
                return true;
            }
            auto& store = image_store();
            std::lock_guard lock(store.mutex);
            auto id = store.next++;
            store.images[id] = pixbuf;
            inv.reply.resolve(std::to_string(id));
        } else {
            unsupported(inv, "clipboard-manager", command);
        }
        return true;
    }
};

class ImagePlugin final : public Plugin {
public:
    std::string name() const override { return "image"; }
    bool handle(App&, const std::string& command, Invocation& inv) override {
        auto args = args_of(inv);
        std::uint64_t rid = args.contains("rid") && args["rid"].is_number_unsigned() ? args["rid"].get<std::uint64_t>() : 0;
        auto& store = image_store();
        std::lock_guard lock(store.mutex);
        auto it = store.images.find(rid);
        if ((command == "size" || command == "rgba") && it == store.images.end()) {
            inv.reply.reject_text("image not found");
            return true;
        }
        if (command == "size") {
            inv.reply.resolve(Json{{"width", gdk_pixbuf_get_width(it->second)}, {"height", gdk_pixbuf_get_height(it->second)}}.dump());
        } else if (command == "rgba") {
            GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(it->second) ? g_object_ref(it->second)
                                                                    : gdk_pixbuf_add_alpha(it->second, FALSE, 0, 0, 0);
            int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba), stride = gdk_pixbuf_get_rowstride(rgba);
            const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
            Json bytes = Json::array();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w * 4; ++x) bytes.push_back(pixels[y * stride + x]);
            g_object_unref(rgba);
            inv.reply.resolve(bytes.dump());
        } else {
            unsupported(inv, "image", command);
        }
        return true;
    }
};

class AutostartPlugin final : public Plugin {
public:
    AutostartPlugin(std::string app_name, std::string identifier)
        : app_name_(std::move(app_name)), identifier_(std::move(identifier)) {}
    std::string name() const override { return "autostart"; }
    bool handle(App&, const std::string& command, Invocation& inv) override {
        auto file = entry_path();
        if (command == "is_enabled") {
            std::error_code ec;
            inv.reply.resolve(std::filesystem::exists(file, ec) ? "true" : "false");
        } else if (command == "enable") {
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
            std::ofstream out(file);
            out << "[Desktop Entry]\nType=Application\nName=" << app_name_ << "\nExec=\"" << exe.string()
                << "\"\nX-GNOME-Autostart-enabled=true\n";
            if (!out) inv.reply.reject_text("failed to write " + file.string());
            else inv.reply.resolve("null");
        } else if (command == "disable") {
            std::error_code ec;
            std::filesystem::remove(file, ec);
            if (ec) inv.reply.reject_text(ec.message());
            else inv.reply.resolve("null");
        } else {
            unsupported(inv, "autostart", command);
        }
        return true;
    }

private:
    std::filesystem::path entry_path() const {
        std::filesystem::path config;
        if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/') config = c;
        else if (auto home = paths::home_dir()) config = *home / ".config";
        return config / "autostart" / (identifier_ + ".desktop");
    }
    std::string app_name_;
    std::string identifier_;
};

class LogPlugin final : public Plugin {
public:
    std::string name() const override { return "log"; }
    bool handle(App&, const std::string& command, Invocation& inv) override {
        if (command != "log") {
            unsupported(inv, "log", command);
            return true;
        }
        log::target("webview")->info("{}", args_of(inv).value("message", ""));
        inv.reply.resolve("null");
        return true;
    }
};

}  // namespace

bool is_openable_address(const std::string& address) {
    auto lower = address;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
}

std::shared_ptr<Plugin> make_single_instance_plugin() { return std::make_shared<PassivePlugin>("single-instance"); }
std::shared_ptr<Plugin> make_shell_plugin() { return std::make_shared<ShellPlugin>(); }
std::shared_ptr<Plugin> make_dialog_plugin() { return std::make_shared<DialogPlugin>(); }
std::shared_ptr<Plugin> make_notification_plugin(std::string app_name) {
    return std::make_shared<NotificationPlugin>(std::move(app_name));
}
std::shared_ptr<Plugin> make_clipboard_plugin() { return std::make_shared<ClipboardPlugin>(); }
std::shared_ptr<Plugin> make_global_shortcut_plugin() { return std::make_shared<PassivePlugin>("global-shortcut"); }
std::shared_ptr<Plugin> make_autostart_plugin(std::string app_name, std::string identifier) {
    return std::make_shared<AutostartPlugin>(std::move(app_name), std::move(identifier));
}
std::shared_ptr<Plugin> make_updater_plugin(std::string) {
    // Update checks run in the application's own commands, which pass their manifest address
    // themselves; the plugin only answers its page-side commands as unsupported.
    return std::make_shared<PassivePlugin>("updater");
}
std::shared_ptr<Plugin> make_log_plugin() { return std::make_shared<LogPlugin>(); }
std::shared_ptr<Plugin> make_image_plugin() { return std::make_shared<ImagePlugin>(); }

}  // namespace desktop
