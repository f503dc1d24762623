/*
 * Asks over D-Bus with blocking calls and reduces the outcome to yes or no; the overload without
 * arguments supplies the session bus and releases its reference afterwards.
 */
#include "tray_host.hpp"

namespace desktop {

bool status_notifier_host_answers(GDBusConnection* bus) {
    if (!bus) return false;
    GError* error = nullptr;
    // Without auto-start, asking never launches a watcher just to get an answer.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The type is checked first because g_variant_get_boolean accepts nothing but a boolean.
    const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

bool status_notifier_host_answers() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    const bool answers = status_notifier_host_answers(bus);
    if (bus) g_object_unref(bus);
    return answers;
}

}  // namespace desktop
