// The HTTP module: libcurl behind the HTTP table.
#include "backend/platform/http_fetch.hpp"
#include "backend/platform/plugins/plugin_api.hpp"

namespace {

constexpr orvane_lib::platform::plugins::HttpTable kTable{
    .parse_url = &orvane_lib::platform::parse_url,
    .http_get = &orvane_lib::platform::http_get,
};

}  // namespace

QUILLMERE_PLUGIN_TABLE(kTable)
