// Whether the desktop shows tray icons at all: stock GNOME and plain window managers run no
// StatusNotifier host, and an indicator created there is never seen.
#pragma once

#include <gio/gio.h>

namespace desktop {

// Asks the StatusNotifier watcher on `bus` whether a host registered with it; no watcher, no
// answer within a second, or any failure counts as no host.
bool status_notifier_host_answers(GDBusConnection* bus);

// The same on the session bus; false without one.
bool status_notifier_host_answers();

}  // namespace desktop
