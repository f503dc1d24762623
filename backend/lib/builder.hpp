// Assembles the application: the managed states known at start, the plugins in order, and the
// hooks (set-up, window events, command dispatch, the access list for plugin commands).
#pragma once

#include <memory>
#include <vector>

#include "desktop/app.hpp"

namespace orvane_lib::lib {

// The builder of the application with the given framework plugins, in the order given: the desktop
// program passes its GTK plugins, the headless runner none. Under automation the end-to-end
// driver's byte hook is managed too.
desktop::Builder make_builder(std::vector<std::shared_ptr<desktop::Plugin>> plugins = {}, bool automation = false);

}  // namespace orvane_lib::lib
