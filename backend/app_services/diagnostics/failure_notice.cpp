/*
 * Withholds or shortens a failure text before it is shown.
 */
#include "backend/app_services/diagnostics/failure_notice.hpp"

#include <array>

#include "backend/text/unicode_text.hpp"

namespace orvane_lib::app_services {
namespace {

constexpr std::array<std::string_view, 6> kCredentialWords = {"token",   "password", "secret",
                                                              "api_key", "apikey",   "cookie"};

}  // namespace

std::string redact_failure_text(std::string_view text, std::size_t limit) {
    std::string lower(text);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The search covers the whole text before the cut, so a word beyond `limit` also triggers the
    // replacement.
    for (auto word : kCredentialWords)
        if (lower.find(word) != std::string::npos) return std::string(kRedactedFailureText);
    std::size_t pos = 0;
    // Counting code points keeps the cut from splitting a UTF-8 sequence. Trimming comes
    // afterwards, so two leading spaces under a limit of 60 leave at most 58 characters.
    for (std::size_t taken = 0; taken < limit && pos < text.size(); ++taken) text::next_code_point(text, pos);
    return std::string(text::trim_white_space(text.substr(0, pos)));
}

}  // namespace orvane_lib::app_services
