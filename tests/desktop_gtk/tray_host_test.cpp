// The tray-host probe against a private session bus with a stand-in StatusNotifier watcher.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <thread>

#include "desktop/gtk/src/tray_host.hpp"

namespace {

// Asks status_notifier_host_answers whether a tray host is present: with no watcher on the bus,
// with one that answers false and with one that answers true. Each fixture test gets a private
// bus, which must be up before a watcher is built, since the watcher takes the bus address from
// the environment. The watcher serves from its own thread and main loop, because the probe blocks
// the test's thread while it waits for the answer.
constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "</interface></node>";

// A watcher that owns the well-known name on its own connection and answers the property with
// `registered`, served from a thread of its own while the probe waits synchronously.
class StandInWatcher {
public:
    explicit StandInWatcher(bool registered) : registered_(registered) {
        // The constructor returns only once ready_ is set, so a probe made afterwards cannot run
        // ahead of the name request.
        thread_ = std::thread([this] { serve(); });
        while (!ready_) std::this_thread::yield();
    }
    ~StandInWatcher() {
        // loop_ was written by the serving thread before it set ready_, so it is valid here.
        g_main_loop_quit(loop_);
        thread_.join();
    }

private:
    void serve() {
        GMainContext* context = g_main_context_new();
        // GDBus delivers an object's calls to the context that was the thread default when the
        // object was registered, so this must come before the registration.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // A connection of its own: the probe's shared one must not be closed under it.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable{
            nullptr,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer data)
                -> GVariant* { return g_variant_new_boolean(static_cast<StandInWatcher*>(data)->registered_); },
            nullptr,
            {}};
        const guint object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                                               &vtable, this, nullptr, nullptr);
        // The object is registered first, so whoever finds the name on the bus finds the property
        // too.
        GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        ready_ = true;
        g_main_loop_run(loop_);
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    bool registered_;
    // Written by the serving thread and polled by the constructor; the atomic store also makes
    // loop_ visible to the test's thread.
    std::atomic<bool> ready_{false};
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

class TrayHost : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    void TearDown() override {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    GTestDBus* bus_ = nullptr;
};

TEST_F(TrayHost, AnswersOnlyWhenTheWatcherHasAHost) {
    EXPECT_FALSE(desktop::status_notifier_host_answers()) << "no watcher on the bus";
    {
        // The inner scope closes this watcher's connection, which frees the bus name before the
        // next watcher asks for it.
        StandInWatcher watcher(false);
        EXPECT_FALSE(desktop::status_notifier_host_answers()) << "a watcher without a host";
    }
    StandInWatcher watcher(true);
    EXPECT_TRUE(desktop::status_notifier_host_answers());
}

TEST(TrayHostWithoutABus, CountsAsNoHost) { EXPECT_FALSE(desktop::status_notifier_host_answers(nullptr)); }

}  // namespace
