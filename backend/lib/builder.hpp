// Assembles the application: the managed states known at start, the plugins in order, and the
// hooks (set-up, window events, command dispatch).
#pragma once

#include "desktop/app.hpp"

namespace orvane_lib::lib {

inline constexpr const char* kAppIdentifier = "com.orvane.desktop";
inline constexpr const char* kAppName = "Quillmere";
inline constexpr const char* kAppVersion = "0.7.4";

desktop::Builder make_builder();

}  // namespace orvane_lib::lib
