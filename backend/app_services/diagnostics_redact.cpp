/*
 * Strips personal paths, URL queries and credential members from diagnostics data. A text passes
 * through home folder, path heads and queries in that order, each pass reading the output of the
 * one before. JSON values are walked recursively and changed in place, with member names left as
 * they are.
 */
#include "backend/app_services/diagnostics_redact.hpp"

#include <array>

namespace orvane_lib::app_services {
namespace {

// Order matters: with "/private/" ahead of "/var/", "/private/var/folders/x" becomes
// "<path>/folders/x"; the other way round, "/private" would stay in front of the marker.
constexpr std::array<std::string_view, 14> kPathHeads = {
    "/Users/", "/home/", "/Volumes/", "/private/",    "/opt/",        "/var/",        "/etc/",
    "/tmp/",   "/root/", "/usr/",     R"(C:\Users\)", R"(D:\Users\)", R"(E:\Users\)", R"(F:\Users\)"};

// Matched anywhere in a lower-cased member name, so "X-Auth-Token" and "max_tokens" both count.
constexpr std::array<std::string_view, 7> kCredentialKeyWords = {"token",   "password", "secret", "authorization",
                                                                 "api_key", "apikey",   "cookie"};

bool ends_a_run(char c) {
    switch (c) {
        case '"':
        case '\'':
        case '{':
        case '}':
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '\f':
        case '\v': return true;
        default: return false;
    }
}

// `what` must not be empty: an empty match would never move `from` forward and the loop would not
// end. Inserted text is not searched again.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + what.size();
    }
    out.append(text.substr(from));
    return out;
}

// Each occurrence of `head` followed by one component and the separator loses both; an
// occurrence whose component ends (text end, quote, white space, brace) before any separator stays.
std::string redact_path_head(std::string_view text, std::string_view head) {
    const char separator = head.find('\\') != std::string_view::npos ? '\\' : '/';
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(head, from); at != std::string_view::npos; at = text.find(head, from)) {
        std::size_t end = at + head.size();
        while (end < text.size() && text[end] != separator && !ends_a_run(text[end])) ++end;
        // "/Users/ann/app.log" becomes "<path>/app.log", while "/Users/ann" alone is copied
        // unchanged.
        if (end < text.size() && text[end] == separator) {
            out.append(text.substr(from, at - from));
            out += "<path>";
            out.push_back(separator);
            from = end + 1;
        } else {
            out.append(text.substr(from, end - from));
            from = end;
        }
    }
    out.append(text.substr(from));
    return out;
}

void redact_query_of_word(std::string_view word, std::string& out) {
    const bool is_address = word.starts_with("http://") || word.starts_with("https://");
    const auto question = word.find('?');
    if (!is_address || question == std::string_view::npos) {
        out.append(word);
        return;
    }
    std::size_t end = question + 1;
    while (end < word.size() && !ends_a_run(word[end])) ++end;
    out.append(word.substr(0, question));
    out += "?<redacted>";
    out.append(word.substr(end));
}

std::string redact_queries(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        auto line_end = text.find('\n', line_start);
        const bool has_feed = line_end != std::string_view::npos;
        if (!has_feed) line_end = text.size();
        std::string_view line = text.substr(line_start, line_end - line_start);
        std::size_t word_start = 0;
        for (;;) {
            auto blank = line.find(' ', word_start);
            // On the last word `blank` is npos, and substr clips the oversized count to the end of
            // the line.
            redact_query_of_word(line.substr(word_start, blank - word_start), out);
            if (blank == std::string_view::npos) break;
            out.push_back(' ');
            word_start = blank + 1;
        }
        // Line feeds and spaces are written back as found, so a text without a final line feed
        // does not gain one.
        if (has_feed) out.push_back('\n');
        line_start = line_end + 1;
    }
    return out;
}

bool names_a_credential(std::string_view key) {
    std::string lower(key);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto word : kCredentialKeyWords)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string redact_diagnostics_text(std::string_view text, const std::optional<std::string>& home) {
    // The home folder goes first, since the "/Users/" or "/home/" pass would break up its path and
    // leave nothing to match. A missing or empty home skips this step.
    std::string out = home && !home->empty() ? replace_all(text, *home, "<home>") : std::string(text);
    for (auto head : kPathHeads) out = redact_path_head(out, head);
    return redact_queries(out);
}

void redact_json_value(records::json::Value& value, const std::optional<std::string>& home) {
    if (value.is_string()) {
        value = redact_diagnostics_text(value.get_ref<const std::string&>(), home);
    } else if (value.is_array()) {
        for (auto& element : value) redact_json_value(element, home);
    } else if (value.is_object()) {
        for (const auto& member : value.items()) {
            // The name is tested before the value's type, so an object or array under "cookie" is
            // replaced whole. Elsewhere numbers, booleans and null stay unchanged.
            if (names_a_credential(member.key())) member.value() = "[redacted]";
            else redact_json_value(member.value(), home);
        }
    }
}

}  // namespace orvane_lib::app_services
