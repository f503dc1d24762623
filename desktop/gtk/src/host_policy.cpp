#include "desktop/host_policy.hpp"

#include <algorithm>
#include <cstring>

#include "desktop/gtk_plugins.hpp"
#include "desktop/invocation.hpp"

namespace desktop {
namespace {

// Without a monitor to measure, a side still stays far from what the X server refuses.
constexpr int kUnknownAreaSide = 8192;

}  // namespace

std::optional<HostRefusal> command_request_refusal(bool from_own_window, const char* request_origin,
                                                   std::string_view app_origin, const char* method) {
    // Never compared with a prefix: "app://localhost.evil" must not pass for "app://localhost".
    if (!from_own_window || !request_origin || app_origin != request_origin) return HostRefusal{403, "forbidden"};
    if (!method || std::strcmp(method, "POST") != 0) return HostRefusal{405, "method not allowed"};
    return std::nullopt;
}

Navigation navigation_of(bool new_window, std::string_view uri, std::string_view app_origin) {
    // The origin followed by "/": a longer host name that starts with ours is another origin.
    if (!new_window && uri.size() > app_origin.size() && uri.starts_with(app_origin) && uri[app_origin.size()] == '/')
        return Navigation::Load;
    return is_openable_address(std::string(uri)) ? Navigation::OpenOutside : Navigation::Refuse;
}

WindowBox fit_to_monitor(WindowBox current, int width, int height, WindowBox area) {
    if (area.width <= 0 || area.height <= 0) area = {current.x, current.y, kUnknownAreaSide, kUnknownAreaSide};
    WindowBox out;
    out.width = std::clamp(width, 1, std::max(area.width, 1));
    out.height = std::clamp(height, 1, std::max(area.height, 1));
    // Left and top edges win over the right and bottom ones: the title bar stays reachable.
    out.x = std::max(std::min(current.x, area.x + area.width - out.width), area.x);
    out.y = std::max(std::min(current.y, area.y + area.height - out.height), area.y);
    return out;
}

std::string bootstrap_script(std::string_view label, const std::vector<std::pair<std::string, std::string>>& extra) {
    // Every value goes through JSON quoting: a quote or a line break in it must not end the literal.
    std::string fields = "windowLabel:" + Json(std::string(label)).dump();
    for (const auto& [name, value] : extra) fields += "," + Json(name).dump() + ":" + Json(value).dump();
    return "(function(){if(window.__QUILLMERE__&&window.__QUILLMERE__.desktop)return;"
           "window.__QUILLMERE__={" +
           fields +
           ",desktop:true,pending:[],onEvent:null,deliver:function(e,p){if(this.onEvent)this.onEvent(e,p);"
           "else this.pending.push([e,p]);}};})();";
}

}  // namespace desktop
