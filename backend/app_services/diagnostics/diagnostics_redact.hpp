// Redaction of what leaves the machine in a diagnostics bundle: the home folder, the head of every
// absolute path, URL query strings, user-info and fragments, credentials written in texts, and the
// values of credential-like JSON members.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backend/records/json/value.hpp"

namespace orvane_lib::app_services {

// Home folder -> "<home>"; the first two components of an absolute path -> "<path>" (when a
// separator follows them); the query of a word starting "http://" or "https://" -> "?<redacted>";
// in any "scheme://" address the user-info -> "[redacted]@" and the fragment -> "#<redacted>";
// the value after a credential name ("password=", "X-Api-Key: ", "\"token\": ") and after
// "Bearer " -> "[redacted]". A path component and a query end at a quote, white space or brace,
// so that redaction never runs on into the text around an address.
std::string redact_diagnostics_text(std::string_view text, const std::optional<std::string>& home);

// Strings and member names text-redacted; members whose name holds key, auth, token, secret,
// password, session, private, cookie or credential (any case, any separator) become "[redacted]",
// whatever their value.
void redact_json_value(records::json::Value& value, const std::optional<std::string>& home);

}  // namespace orvane_lib::app_services
