#include "backend/app_services/diagnostics/diagnostics_redact.hpp"

#include <array>

namespace orvane_lib::app_services {
namespace {

constexpr std::array<std::string_view, 14> kPathHeads = {
    "/Users/", "/home/", "/Volumes/", "/private/",    "/opt/",        "/var/",        "/etc/",
    "/tmp/",   "/root/", "/usr/",     R"(C:\Users\)", R"(D:\Users\)", R"(E:\Users\)", R"(F:\Users\)"};

// Compared with a name lower-cased and stripped of everything but letters and digits, so that
// "X-Api-Key", "private_key" and "sessionId" all match.
constexpr std::array<std::string_view, 11> kCredentialNameWords = {
    "key", "auth", "token", "secret", "password", "passwd", "session", "private", "cookie", "credential", "bearer"};

// Words that stand between a header name and the credential itself ("Authorization: Bearer x").
constexpr std::array<std::string_view, 5> kAuthSchemes = {"bearer", "basic", "digest", "negotiate", "token"};

constexpr std::string_view kRedacted = "[redacted]";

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

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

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

// A slash that begins an absolute path: at the start, after a character that cannot continue a
// word of a path (so "a/b/c" and the path of "https://host/a/b" are left alone), or as the third
// slash of "file:///".
bool starts_absolute_path(std::string_view text, std::size_t at) {
    if (text[at] != '/') return false;
    if (at == 0) return true;
    switch (text[at - 1]) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '\f':
        case '\v':
        case '"':
        case '\'':
        case '`':
        case '=':
        case ':':
        case ',':
        case ';':
        case '(':
        case '[':
        case '{':
        case '|': return true;
        case '/': return at >= 3 && text.substr(at - 3, 3) == "://";
        default: return false;
    }
}

// Every other absolute path ("/mnt/disk/x", "/srv/site/y") is cut the way the known heads are:
// its first two components go when a separator follows them.
std::string redact_other_absolute_paths(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!starts_absolute_path(text, at)) {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        bool cut = false;
        for (int component = 0; component < 2; ++component) {
            const std::size_t start = end;
            while (end < text.size() && text[end] != '/' && !ends_a_run(text[end])) ++end;
            if (end == start || end == text.size() || text[end] != '/') break;
            if (component == 1) cut = true;
            else ++end;
        }
        if (cut) {
            out.append(text.substr(from, at - from));
            out += "<path>/";
            from = end + 1;
            at = end + 1;
        } else {
            at = end > at + 1 ? end : at + 1;
        }
    }
    out.append(text.substr(from));
    return out;
}

// In every "scheme://" address, wherever it stands: the user-info before "@" and the fragment
// after "#" (where implicit grants put their tokens) are replaced.
std::string redact_address_parts(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (auto mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", from)) {
        const std::size_t authority = mark + 3;
        std::size_t end = authority;
        while (end < text.size() && !ends_a_run(text[end])) ++end;
        std::string_view address = text.substr(authority, end - authority);
        out.append(text.substr(from, authority - from));
        const auto authority_end = address.find_first_of("/?#");
        const auto at = address.substr(0, authority_end).rfind('@');
        std::size_t rest = 0;
        if (at != std::string_view::npos) {
            out += kRedacted;
            rest = at;
        }
        const auto fragment = address.find('#', rest);
        if (fragment != std::string_view::npos) {
            out.append(address.substr(rest, fragment + 1 - rest));
            out += "<redacted>";
        } else {
            out.append(address.substr(rest));
        }
        from = end;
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
            redact_query_of_word(line.substr(word_start, blank - word_start), out);
            if (blank == std::string_view::npos) break;
            out.push_back(' ');
            word_start = blank + 1;
        }
        if (has_feed) out.push_back('\n');
        line_start = line_end + 1;
    }
    return out;
}

bool names_a_credential(std::string_view name) {
    std::string folded;
    for (char c : name) {
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letter_or_digit) folded.push_back(ascii_lower(c));
    }
    for (auto word : kCredentialNameWords)
        if (folded.find(word) != std::string::npos) return true;
    return false;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The end of a value that starts at `at`: a quoted value runs to its closing quote (a JSON text
// inside a text quotes with \"), an object or array to its matching bracket, anything else to
// white space or a delimiter. A value never runs past the end of its line.
std::size_t value_end(std::string_view text, std::size_t at) {
    const std::size_t line_end = std::min(text.find('\n', at), text.size());
    if (text.substr(at, 2) == "\\\"") {
        const auto close = text.find("\\\"", at + 2);
        return close < line_end ? close + 2 : line_end;
    }
    const char first = text[at];
    if (first == '"' || first == '\'') {
        for (std::size_t i = at + 1; i < line_end; ++i) {
            if (text[i] == '\\') ++i;
            else if (text[i] == first) return i + 1;
        }
        return line_end;
    }
    if (first == '{' || first == '[') {
        int depth = 0;
        char quote = 0;
        for (std::size_t i = at; i < line_end; ++i) {
            const char c = text[i];
            if (quote) {
                if (c == '\\') ++i;
                else if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return line_end;
    }
    std::size_t end = at;
    while (end < line_end) {
        const char c = text[end];
        if (c == ' ' || c == '\t' || c == '\r' || c == '"' || c == '\'' || c == '&' || c == ',' || c == ';' ||
            c == '}' || c == ']' || c == ')')
            break;
        ++end;
    }
    return end;
}

// Writes the value at `at` as the marker and answers where the text goes on. An authentication
// scheme in front of the credential stays readable.
std::size_t redact_value_at(std::string_view text, std::size_t at, std::string& out) {
    std::size_t word_end = at;
    while (word_end < text.size() && is_name_char(text[word_end])) ++word_end;
    std::size_t after = word_end;
    while (after < text.size() && is_blank(text[after])) ++after;
    const std::string_view word = text.substr(at, word_end - at);
    const bool scheme_first = after > word_end && after < text.size() && text[after] != '\n' && text[after] != '\r';
    if (scheme_first)
        for (auto scheme : kAuthSchemes)
            if (equals_ignoring_case(word, scheme)) {
                out.append(text.substr(at, after - at));
                at = after;
                break;
            }
    const std::size_t end = value_end(text, at);
    if (end == at) return at;
    out += kRedacted;
    return end;
}

// "name=value", "name: value" and "\"name\": value" whose name names a credential, and the
// credential after "Bearer", lose their value.
std::string redact_credentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_name_char(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_name_char(text[end])) ++end;
        const std::string_view name = text.substr(i, end - i);
        out.append(name);
        i = end;
        std::size_t next = end;
        if (text.substr(next, 2) == "\\\"") next += 2;
        else if (next < text.size() && (text[next] == '"' || text[next] == '\'')) ++next;
        while (next < text.size() && is_blank(text[next])) ++next;
        const bool bearer = name.size() >= 6 && equals_ignoring_case(name.substr(name.size() - 6), "bearer");
        // "::" joins the parts of a log target and "==" compares: neither assigns a value.
        const bool assigns = next < text.size() && (text[next] == '=' || text[next] == ':') &&
                             (next + 1 == text.size() || (text[next + 1] != text[next] && text[next + 1] != '/'));
        if (assigns && names_a_credential(name)) {
            ++next;
            while (next < text.size() && is_blank(text[next])) ++next;
            if (next == text.size()) continue;
            out.append(text.substr(i, next - i));
            i = redact_value_at(text, next, out);
        } else if (bearer && next > end && next < text.size()) {
            out.append(text.substr(i, next - i));
            i = redact_value_at(text, next, out);
        }
    }
    return out;
}

}  // namespace

std::string redact_diagnostics_text(std::string_view text, const std::optional<std::string>& home) {
    std::string out = home && !home->empty() ? replace_all(text, *home, "<home>") : std::string(text);
    for (auto head : kPathHeads) out = redact_path_head(out, head);
    out = redact_other_absolute_paths(out);
    out = redact_address_parts(out);
    out = redact_queries(out);
    return redact_credentials(out);
}

void redact_json_value(records::json::Value& value, const std::optional<std::string>& home) {
    if (value.is_string()) {
        value = redact_diagnostics_text(value.get_ref<const std::string&>(), home);
    } else if (value.is_array()) {
        for (auto& element : value) redact_json_value(element, home);
    } else if (value.is_object()) {
        // Names are redacted as texts too (a path can be a name); two names that become the same
        // keep both members, the later one numbered.
        auto redacted = records::json::Value::object();
        for (auto& [key, member] : value.items()) {
            if (names_a_credential(key)) member = std::string(kRedacted);
            else redact_json_value(member, home);
            const std::string base = redact_diagnostics_text(key, home);
            std::string name = base;
            for (int n = 2; redacted.contains(name); ++n) name = base + " (" + std::to_string(n) + ")";
            redacted[name] = std::move(member);
        }
        value = std::move(redacted);
    }
}

}  // namespace orvane_lib::app_services
