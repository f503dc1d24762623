// Redaction of what leaves the machine in a diagnostics bundle: the home folder, the user-name
// component of absolute paths, URL query strings, and the values of credential-like JSON members.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backend/records/json/value.hpp"

namespace orvane_lib::app_services {

// Home folder -> "<home>", a known path head and its next component -> "<path>", the query of a
// word starting "http://" or "https://" -> "?<redacted>". A path component and a query end at a
// quote, white space or brace, so that redaction never runs on into the text around an address.
std::string redact_diagnostics_text(std::string_view text, const std::optional<std::string>& home);

// Strings text-redacted; members whose key names a credential become "[redacted]", whatever
// their value; keys are never changed.
void redact_json_value(records::json::Value& value, const std::optional<std::string>& home);

}  // namespace orvane_lib::app_services
