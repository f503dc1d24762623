// The Secret Service module: libsecret (and with it GLib and D-Bus) behind the secret table.
#include "backend/platform/plugins/plugin_api.hpp"
#include "backend/platform/secret_store.hpp"

namespace {

constexpr orvane_lib::platform::plugins::SecretTable kTable{
    .lookup = &orvane_lib::platform::secret_service_lookup,
    .store = &orvane_lib::platform::secret_service_store,
};

}  // namespace

QUILLMERE_PLUGIN_TABLE(kTable)
