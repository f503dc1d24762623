/*
 * Reads JSON text through a single cursor, index_, which the methods share and move forward.
 * Callers can build a whole Value with parse_value, skip one with ignore_value, or step through a
 * container with next_element or next_key and close it with end_seq or end_map. Those stepping
 * calls leave the closing bracket unread, so the matching end call has to follow. Numbers go from
 * parse_integer through parse_number_rest to parse_float_tail when they do not fit 64 bits or have
 * a fraction or exponent. Failures come back as ReadError values instead of exceptions.
 */
#include "backend/records/json/text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "backend/text/try.hpp"

namespace orvane_lib::records::json {
namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kInvalidEscape = "invalid escape";

// Returns -1 for a byte that is not a hex digit, so that it can be told apart from the digit 0.
int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the shortest encoding of cp. For example 0x20AC takes the three-byte branch and gives E2
// 82 AC. Surrogates are not checked for here; parse_escape rejects or combines them first.
void push_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint32_t cp;
        // The lead byte gives the sequence length and the top bits of the code point. A stray
        // continuation byte such as 0x80 matches no pattern and fails.
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        // A sequence cut off by the end of the string must fail before its continuation bytes are
        // read.
        if (i + static_cast<std::size_t>(len) > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses forms longer than needed, values above 0x10FFFF and surrogates. The bytes C0 80,
        // for instance, decode to 0 with len 2, which is below 0x80.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

}  // namespace

ReadError TextReader::at(std::size_t index, std::string message) const {
    auto before = input_.substr(0, index);
    auto nl = before.rfind('\n');
    std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
    std::size_t line = 1 + static_cast<std::size_t>(std::count(
                               before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n'));
    return ReadError{std::move(message), line, index - start_of_line};
}

// Returns the next significant byte without consuming it, or nullopt at the end of input. Callers
// must call eat_char themselves to move past it.
std::optional<unsigned char> TextReader::parse_whitespace() {
    while (index_ < input_.size()) {
        auto c = static_cast<unsigned char>(input_[index_]);
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
        ++index_;
    }
    return std::nullopt;
}

// Matches what is left of a literal after the caller has eaten its first letter. It does not look
// at what follows, so "nullx" passes here and the x is refused by whatever reads next.
ReadResult<void> TextReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        auto c = next_char();
        if (!c) return std::unexpected(error(kEofValue));
        if (*c != static_cast<unsigned char>(expected)) return std::unexpected(error("expected ident"));
    }
    return {};
}

ReadResult<std::uint16_t> TextReader::decode_hex_escape() {
    if (input_.size() - index_ < 4) {
        // Moving the cursor to the end makes the error point at the end of input and not at the
        // start of the escape.
        index_ = input_.size();
        return std::unexpected(error(kEofString));
    }
    int v = 0;
    bool ok = true;
    // All four digits are taken before a bad one is reported, so index_ ends up behind the escape
    // either way. Clamping d to 0 keeps the -1 marker out of v.
    for (int k = 0; k < 4; ++k) {
        int d = hex_digit(static_cast<unsigned char>(input_[index_ + static_cast<std::size_t>(k)]));
        if (d < 0) ok = false;
        v = v * 16 + std::max(d, 0);
    }
    index_ += 4;
    if (!ok) return std::unexpected(error(kInvalidEscape));
    return static_cast<std::uint16_t>(v);
}

// Expects the backslash to be consumed already, and appends the decoded character to out.
ReadResult<void> TextReader::parse_escape(std::string& out) {
    auto c = next_char();
    if (!c) return std::unexpected(error(kEofString));
    switch (*c) {
        case '"': out.push_back('"'); return {};
        case '\\': out.push_back('\\'); return {};
        case '/': out.push_back('/'); return {};
        case 'b': out.push_back('\b'); return {};
        case 'f': out.push_back('\f'); return {};
        case 'n': out.push_back('\n'); return {};
        case 'r': out.push_back('\r'); return {};
        case 't': out.push_back('\t'); return {};
        case 'u': break;
        default: return std::unexpected(error(kInvalidEscape));
    }
    TRY_ASSIGN(n, decode_hex_escape());
    // A value from DC00 to DFFF is the second half of a pair and cannot come first.
    if (n >= 0xDC00 && n <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
    if (n < 0xD800 || n > 0xDBFF) {
        push_utf8(out, n);
        return {};
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (char expected : {'\\', 'u'}) {
        auto p = peek();
        if (!p) return std::unexpected(error(kEofString));
        eat_char();
        if (*p != static_cast<unsigned char>(expected)) return std::unexpected(error("unexpected end of hex escape"));
    }
    TRY_ASSIGN(n2, decode_hex_escape());
    if (n2 < 0xDC00 || n2 > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
    push_utf8(out, ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u);
    return {};
}

// Starts just after the opening quote, which the caller must have eaten, and stops just after the
// closing one.
ReadResult<std::string> TextReader::parse_str() {
    std::string out;
    // Marks the first byte not yet copied to out. Plain runs are appended in one piece when a
    // quote, backslash or control byte ends them: for ab\ncd" that is "ab", then the decoded
    // newline, then "cd". It must be reset after each escape, or the raw escape text would be
    // copied too.
    std::size_t start = index_;
    for (;;) {
        while (index_ < input_.size()) {
            auto c = static_cast<unsigned char>(input_[index_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++index_;
        }
        if (index_ == input_.size()) return std::unexpected(error(kEofString));
        auto c = static_cast<unsigned char>(input_[index_]);
        out.append(input_.data() + start, index_ - start);
        ++index_;
        if (c == '"') break;
        if (c == '\\') {
            TRY(parse_escape(out));
            start = index_;
            continue;
        }
        return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // The check runs on the decoded text once the string is closed, so a bad byte is reported at
    // the end of the string and not where it stands.
    if (!valid_utf8(out)) return std::unexpected(error("invalid unicode code point"));
    return out;
}

// Runs the full string parser, so a skipped string must meet the same rules as one that is kept.
ReadResult<void> TextReader::ignore_str() {
    TRY(parse_str());
    return {};
}

// Steps over the fraction and exponent by hand to enforce JSON syntax, then converts the slice
// from start to index_ in one go. start must include the minus sign, if there is one.
ReadResult<double> TextReader::parse_float_tail(std::size_t start) {
    // Called at '.', 'e' or 'E' (or at the end of an integer that overflowed 64 bits).
    if (peek_or_null() == '.') {
        eat_char();
        bool any = false;
        while (peek_or_null() >= '0' && peek_or_null() <= '9') {
            eat_char();
            any = true;
        }
        // A point needs at least one digit after it: "1.x" is an invalid number, while "1." at the
        // end of input is an EOF error.
        if (!any) {
            if (peek()) return std::unexpected(peek_error(kInvalidNumber));
            return std::unexpected(peek_error(kEofValue));
        }
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        eat_char();
        if (peek_or_null() == '+' || peek_or_null() == '-') eat_char();
        // The exponent also needs a digit after its optional sign, so "1e+" fails.
        auto next = next_char();
        if (!next) return std::unexpected(error(kEofValue));
        if (*next < '0' || *next > '9') return std::unexpected(error(kInvalidNumber));
        while (peek_or_null() >= '0' && peek_or_null() <= '9') eat_char();
    }
    double value = 0;
    std::string_view text = input_.substr(start, index_ - start);
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is out of range.
        bool tiny = false;
        // The search for '-' begins at the exponent, so the sign of the number itself does not
        // count. 1e-400 becomes 0.0, -1e-400 becomes -0.0 and 1e400 is an error.
        auto e = text.find_first_of("eE");
        if (e != std::string_view::npos && text.find('-', e) != std::string_view::npos) tiny = true;
        if (!tiny) return std::unexpected(error("number out of range"));
        value = text.front() == '-' ? -0.0 : 0.0;
    }
    if (!std::isfinite(value)) return std::unexpected(error("number out of range"));
    return value;
}

// Picks the representation once the integer digits are read. When overflowed is set, significand
// holds just the digits that fitted, so the value is converted again from the text at start.
ReadResult<Number> TextReader::parse_number_rest(std::size_t start, bool positive, std::uint64_t significand,
                                                 bool overflowed) {
    auto c = peek_or_null();
    if (overflowed || c == '.' || c == 'e' || c == 'E') {
        TRY_ASSIGN(f, parse_float_tail(start));
        return Number::of_float(f);
    }
    if (positive) return Number::of_unsigned(significand);
    // -0 and magnitudes beyond the signed range become floats.
    if (significand == 0 || significand > (std::uint64_t{1} << 63))
        return Number::of_float(-static_cast<double>(significand));
    // The subtraction wraps in unsigned arithmetic and the cast brings it back as a negative
    // number: 5 becomes -5, and 2^63 becomes the lowest int64_t without ever being negated as a
    // signed value.
    return Number::of_signed(static_cast<std::int64_t>(0 - significand));
}

ReadResult<Number> TextReader::parse_integer(bool positive) {
    // For a negative number the caller has already eaten the '-', so start steps back one byte to
    // keep the sign in the slice that parse_float_tail converts.
    std::size_t start = positive ? index_ : index_ - 1;
    auto next = next_char();
    if (!next) return std::unexpected(error(kEofValue));
    // A leading zero must stand alone: "01" is refused, while "0" and "0.5" go on with significand
    // 0.
    if (*next == '0') {
        auto p = peek_or_null();
        if (p >= '0' && p <= '9') return std::unexpected(peek_error(kInvalidNumber));
        return parse_number_rest(start, positive, 0, false);
    }
    if (*next < '1' || *next > '9') return std::unexpected(error(kInvalidNumber));
    std::uint64_t significand = *next - '0';
    bool overflowed = false;
    for (;;) {
        auto p = peek_or_null();
        if (p < '0' || p > '9') break;
        std::uint64_t digit = p - '0';
        // Tests before multiplying, so significand never wraps. With 1844674407370955161 so far, a
        // digit 5 gives exactly UINT64_MAX and is accepted, while a 6 sets overflowed. Later
        // digits are still eaten, because the float conversion needs the whole text.
        if (!overflowed && significand > (UINT64_MAX - digit) / 10) overflowed = true;
        if (!overflowed) significand = significand * 10 + digit;
        eat_char();
    }
    return parse_number_rest(start, positive, significand, overflowed);
}

// Builds the error for a value of the wrong type. Scalars are parsed so they can be named in the
// message, and if one is malformed its own syntax error is returned instead. Arrays and objects
// are named from their opening bracket and not read.
ReadError TextReader::peek_invalid_type(std::string_view expected) {
    std::string found;
    switch (peek_or_null()) {
        case 'n': {
            eat_char();
            if (auto r = parse_ident("ull"); !r) return r.error();
            found = "null";
            break;
        }
        case 't': {
            eat_char();
            if (auto r = parse_ident("rue"); !r) return r.error();
            found = "boolean `true`";
            break;
        }
        case 'f': {
            eat_char();
            if (auto r = parse_ident("alse"); !r) return r.error();
            found = "boolean `false`";
            break;
        }
        case '-': {
            eat_char();
            auto n = parse_integer(false);
            if (!n) return n.error();
            found = n->describe();
            break;
        }
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            auto n = parse_integer(true);
            if (!n) return n.error();
            found = n->describe();
            break;
        }
        case '"': {
            eat_char();
            auto s = parse_str();
            if (!s) return s.error();
            found = describe_string(*s);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: return peek_error("expected value");
    }
    return error(invalid_type(found, expected));
}

// True leaves the cursor on the first byte of an element; false leaves it on the ']' for end_seq.
// The caller keeps `first`, which must start as true and is cleared here. A comma straight after
// '[' is not consumed, so the value parser then rejects it.
ReadResult<bool> TextReader::next_element(bool& first) {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(kEofList));
    if (*c == ']') return false;
    if (*c == ',' && !first) {
        eat_char();
        c = parse_whitespace();
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error("expected `,` or `]`"));
    }
    if (!c) return std::unexpected(peek_error(kEofValue));
    // Reached after a comma was eaten, as in "[1,]".
    if (*c == ']') return std::unexpected(peek_error("trailing comma"));
    return true;
}

// Works like next_element, but true means the cursor is on the key's opening quote. The caller
// must eat that quote before calling parse_str.
ReadResult<bool> TextReader::next_key(bool& first) {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(kEofObject));
    if (*c == '}') return false;
    if (*c == ',' && !first) {
        eat_char();
        c = parse_whitespace();
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error("expected `,` or `}`"));
    }
    if (!c) return std::unexpected(peek_error(kEofValue));
    if (*c == '"') return true;
    if (*c == '}') return std::unexpected(peek_error("trailing comma"));
    return std::unexpected(peek_error("key must be a string"));
}

ReadResult<void> TextReader::parse_object_colon() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(kEofObject));
    if (*c != ':') return std::unexpected(peek_error("expected `:`"));
    eat_char();
    return {};
}

// Consumes the ']' that next_element left. It also catches a caller that stopped early: in "[1,2]"
// with just the 1 read, the comma is followed by a value and the result is "trailing characters".
ReadResult<void> TextReader::end_seq() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(kEofList));
    if (*c == ']') {
        eat_char();
        return {};
    }
    if (*c == ',') {
        eat_char();
        auto d = parse_whitespace();
        if (d && *d == ']') return std::unexpected(peek_error("trailing comma"));
    }
    return std::unexpected(peek_error("trailing characters"));
}

ReadResult<void> TextReader::end_map() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(kEofObject));
    if (*c == '}') {
        eat_char();
        return {};
    }
    // Unlike end_seq, this does not look past the comma, so unread entries get the same message as
    // a real trailing comma.
    if (*c == ',') return std::unexpected(peek_error("trailing comma"));
    return std::unexpected(peek_error("trailing characters"));
}

// Whitespace is the only thing allowed to remain.
ReadResult<void> TextReader::end() {
    if (parse_whitespace()) return std::unexpected(peek_error("trailing characters"));
    return {};
}

// Checks the syntax of one value and stops right behind it. `frames` is the stack of open
// containers, one '[' or '{' each, so nesting costs a byte of heap per level. In "[1,{}]" the '['
// is pushed, 1 and the comma are passed, '{' is pushed and popped by '}', and the last ']' empties
// the stack and ends the call.
ReadResult<void> TextReader::ignore_value() {
    // Iterative, like the value parser, so a skipped value never exhausts the stack.
    std::string frames;
    for (;;) {
        auto c = parse_whitespace();
        if (!c) return std::unexpected(peek_error(kEofValue));
        bool opened = false;
        switch (*c) {
            case 'n':
                eat_char();
                TRY(parse_ident("ull"));
                break;
            case 't':
                eat_char();
                TRY(parse_ident("rue"));
                break;
            case 'f':
                eat_char();
                TRY(parse_ident("alse"));
                break;
            case '-': {
                eat_char();
                TRY(parse_integer(false));
                break;
            }
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': {
                TRY(parse_integer(true));
                break;
            }
            case '"':
                eat_char();
                TRY(ignore_str());
                break;
            case '[':
            case '{':
                eat_char();
                frames.push_back(static_cast<char>(*c));
                opened = true;
                break;
            default: return std::unexpected(peek_error("expected value"));
        }
        // A comma may follow a finished value but not an opening bracket, where just the first
        // item or the closing bracket fits.
        bool accept_comma = !opened;
        if (frames.empty()) return {};
        // Close finished containers, then move to the next element or entry.
        for (;;) {
            char frame = frames.back();
            auto d = parse_whitespace();
            if (!d) return std::unexpected(peek_error(frame == '[' ? kEofList : kEofObject));
            if (*d == ',' && accept_comma) {
                eat_char();
                break;
            }
            if ((*d == ']' && frame == '[') || (*d == '}' && frame == '{')) {
                eat_char();
                frames.pop_back();
                if (frames.empty()) return {};
                // The container just closed is itself a finished value in its parent, so a comma
                // may come next.
                accept_comma = true;
                continue;
            }
            if (accept_comma)
                return std::unexpected(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
            // The container was just opened and holds something, so the byte is left for the next
            // round to read as its first item.
            break;
        }
        // Inside an object the key and colon must be gone before the loop reads the value. This
        // also turns a comma before '}' into a key error.
        if (frames.back() == '{') TRY(ignore_key());
    }
}

ReadResult<void> TextReader::ignore_key() {
    auto k = parse_whitespace();
    if (!k) return std::unexpected(peek_error(kEofObject));
    if (*k != '"') return std::unexpected(peek_error("key must be a string"));
    eat_char();
    TRY(ignore_str());
    TRY(parse_object_colon());
    return {};
}

// Builds one value and stops right behind it, leaving whatever follows to the caller. Containers
// recurse, with enter_nesting asked for permission at each level.
ReadResult<Value> TextReader::parse_value() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(kEofValue));
    switch (*c) {
        case 'n':
            eat_char();
            TRY(parse_ident("ull"));
            return Value(nullptr);
        case 't':
            eat_char();
            TRY(parse_ident("rue"));
            return Value(true);
        case 'f':
            eat_char();
            TRY(parse_ident("alse"));
            return Value(false);
        case '-': {
            eat_char();
            TRY_ASSIGN(n, parse_integer(false));
            return n.to_value();
        }
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            TRY_ASSIGN(n, parse_integer(true));
            return n.to_value();
        }
        case '"': {
            eat_char();
            TRY_ASSIGN(s, parse_str());
            return Value(std::move(s));
        }
        case '[': {
            // Asked before the bracket is eaten, so a refused level is reported with the cursor
            // still on it.
            if (!enter_nesting()) return std::unexpected(recursion_error());
            eat_char();
            Value arr = Value::array();
            bool first = true;
            for (;;) {
                TRY_ASSIGN(more, next_element(first));
                if (!more) break;
                TRY_ASSIGN(v, parse_value());
                arr.push_back(std::move(v));
            }
            leave_nesting();
            TRY(end_seq());
            return arr;
        }
        case '{': {
            if (!enter_nesting()) return std::unexpected(recursion_error());
            eat_char();
            Value obj = Value::object();
            bool first = true;
            for (;;) {
                TRY_ASSIGN(more, next_key(first));
                if (!more) break;
                // next_key stops on the opening quote, while parse_str expects to begin behind it.
                eat_char();
                TRY_ASSIGN(key, parse_str());
                TRY(parse_object_colon());
                TRY_ASSIGN(v, parse_value());
                obj[key] = std::move(v);  // a repeated key keeps its last value
            }
            leave_nesting();
            TRY(end_map());
            return obj;
        }
        default: return std::unexpected(peek_error("expected value"));
    }
}

// parse_value is content with a valid prefix, so end() is needed to refuse text such as "1 2".
ReadResult<Value> parse_json_text(std::string_view text) {
    TextReader reader(text);
    auto v = reader.parse_value();
    if (!v) return v;
    TRY(reader.end());
    return v;
}

}  // namespace orvane_lib::records::json
