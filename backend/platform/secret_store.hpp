// Small secrets in the desktop's Secret Service (libsecret), one per label. Every call may find no
// service answering (no session bus, no keyring daemon); callers then keep the secret elsewhere.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_lib::platform {

// The secret stored under `label` for this application, none when the service holds none; the
// error when no Secret Service answered or it refused.
std::expected<std::optional<std::string>, std::string> secret_service_lookup(std::string_view label);

// Stores `secret` under `label` in the default collection, replacing an earlier one.
std::expected<void, std::string> secret_service_store(std::string_view label, std::string_view description,
                                                      std::string_view secret);

}  // namespace orvane_lib::platform
