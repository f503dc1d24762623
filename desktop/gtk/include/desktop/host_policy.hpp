// What the host lets through from its pages, decided without GTK: which command requests it
// takes, and where a page may go.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

struct HostRefusal {
    int status;
    std::string text;
};

// A command request is taken only as a POST from a page of the application's own origin in one
// of the host's own windows; other origins reach the handler too. Null pointers stand for a
// missing header or method.
std::optional<HostRefusal> command_request_refusal(bool from_own_window, const char* request_origin,
                                                   std::string_view app_origin, const char* method);

enum class Navigation {
    Load,         // the application's own page, in the window that asked
    OpenOutside,  // not loaded; given to the desktop's default handler
    Refuse,       // neither
};

// A page's navigation (or, with `new_window`, its request for a new window) to `uri`.
Navigation navigation_of(bool new_window, std::string_view uri, std::string_view app_origin);

// The script every page runs first: it declares the page's window, the desktop, and a queue for
// events until the page listens. `extra` adds string fields (name, value) to the same object.
std::string bootstrap_script(std::string_view label,
                             const std::vector<std::pair<std::string, std::string>>& extra = {});

struct WindowBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a window at `current` (its size is not used) goes when asked to be `width` x `height`:
// no larger than the monitor's work area `area` (an X window far larger than the screen ends the
// program), at least one pixel, and moved only as far as it takes to lie inside the area. An
// empty area (no monitor known) only bounds the size.
WindowBox fit_to_monitor(WindowBox current, int width, int height, WindowBox area);

}  // namespace desktop
