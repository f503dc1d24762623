// A JSON reader for bodies already in memory, made for the common large argument: a skill's files
// as arrays of byte values, hundreds of megabytes of text. The general reader hands every
// character through an iterator and every number through a callback; this one walks the pieces
// with a pointer and gathers byte values straight into their vector. It reads the same JSON as
// the general reader, to the same value (numbers other than byte values are read by the general
// reader's own rules), and refuses what it refuses; the refusal texts are the general reader's.
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/invocation.hpp"
#include "desktop/utf8.hpp"

namespace desktop {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool in_number(int c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class PieceReader {
public:
    // With `owned`, the parts behind the pieces, each given up once it has been read.
    PieceReader(std::span<const std::span<const char>> pieces, std::vector<RawBody>* owned)
        : pieces_(pieces), owned_(owned) {}

    std::optional<Json> document() {
        Json root;
        // A byte order mark at the very start is passed over, as the general reader does.
        if (peek() == 0xEF && !expect("\xEF\xBB\xBF")) return std::nullopt;
        skip_blanks();
        if (!value(root, 0)) return std::nullopt;
        skip_blanks();
        // Nothing may follow the value; the general reader takes a NUL character for the end.
        if (const int c = peek(); c != -1 && c != 0) return std::nullopt;
        return root;
    }

private:
    // The next character as 0 to 255, or -1 at the end of the body.
    int peek() {
        while (at_ == end_) {
            if (owned_ && next_ > 0) RawBody().swap((*owned_)[next_ - 1]);
            if (next_ == pieces_.size()) return -1;
            at_ = pieces_[next_].data();
            end_ = at_ + pieces_[next_].size();
            next_ += 1;
        }
        return static_cast<unsigned char>(*at_);
    }
    void skip() { ++at_; }
    int get() {
        const int c = peek();
        if (c != -1) skip();
        return c;
    }
    void skip_blanks() {
        while (is_blank(peek())) skip();
    }
    bool expect(std::string_view word) {
        for (char c : word)
            if (get() != static_cast<unsigned char>(c)) return false;
        return true;
    }

    // `depth` counts the arrays and objects open around the value.
    bool value(Json& out, std::size_t depth) {
        switch (peek()) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = Json(std::move(text));
                return true;
            }
            case 't': out = Json(true); return expect("true");
            case 'f': out = Json(false); return expect("false");
            case 'n': out = Json(nullptr); return expect("null");
            default: return number(out);
        }
    }

    bool object(Json& out, std::size_t depth) {
        if (depth >= kBodyNestingLimit) return false;
        skip();
        out = Json::object();
        skip_blanks();
        if (peek() == '}') return skip(), true;
        for (;;) {
            std::string key;
            if (peek() != '"' || !string(key)) return false;
            skip_blanks();
            if (get() != ':') return false;
            skip_blanks();
            // A key given twice keeps its last value, as the general reader does.
            if (!value(out[std::move(key)], depth + 1)) return false;
            skip_blanks();
            const int c = get();
            if (c == '}') return true;
            if (c != ',') return false;
            skip_blanks();
        }
    }

    // A non-empty array of whole numbers 0 to 255 becomes binary, as the general reader makes it.
    bool array(Json& out, std::size_t depth) {
        if (depth >= kBodyNestingLimit) return false;
        skip();
        skip_blanks();
        if (peek() == ']') {
            skip();
            out = Json::array();
            return true;
        }
        RawBody bytes;
        Json first;  // the first value that is not a byte value, when it is a number
        for (;;) {
            take_byte_run(bytes);
            const int byte = byte_value();
            if (byte == kNotByte) break;
            if (byte == kLonger) {
                if (!number(first)) return false;
                break;
            }
            bytes.push_back(static_cast<std::uint8_t>(byte));
            skip_blanks();
            const int c = get();
            if (c == ']') {
                out = Json::binary(std::move(bytes));
                return true;
            }
            if (c != ',') return false;
            skip_blanks();
        }
        // Something other than a byte value: the bytes so far become the array's first numbers.
        out = Json::array();
        auto& list = out.get_ref<Json::array_t&>();
        list.reserve(bytes.size() + 1);
        for (auto b : bytes) list.emplace_back(static_cast<Json::number_unsigned_t>(b));
        if (!first.is_null()) list.push_back(std::move(first));
        else if (!element(list, depth)) return false;
        for (;;) {
            skip_blanks();
            const int c = get();
            if (c == ']') return true;
            if (c != ',') return false;
            skip_blanks();
            if (!element(list, depth)) return false;
        }
    }

    bool element(Json::array_t& list, std::size_t depth) {
        list.emplace_back();
        return value(list.back(), depth + 1);
    }

    // Byte values each followed by a comma, as many as come in a row within the current piece,
    // read without a call per character; it stops before anything else (a blank, the last value,
    // a longer number), which the caller then reads one character at a time.
    void take_byte_run(RawBody& bytes) {
        const char* p = at_;
        // Four characters at least: up to three digits and what follows them.
        while (end_ - p >= 4) {
            const unsigned d0 = static_cast<unsigned char>(p[0]) - '0';
            const unsigned d1 = static_cast<unsigned char>(p[1]) - '0';
            if (d0 > 9) break;
            unsigned value = d0;
            const char* after = p + 1;
            if (d1 <= 9) {
                if (d0 == 0) break;  // a leading zero
                const unsigned d2 = static_cast<unsigned char>(p[2]) - '0';
                if (d2 <= 9) {
                    value = d0 * 100 + d1 * 10 + d2;
                    after = p + 3;
                } else {
                    value = d0 * 10 + d1;
                    after = p + 2;
                }
            }
            if (value > 255 || *after != ',') break;
            bytes.push_back(static_cast<std::uint8_t>(value));
            p = after + 1;
        }
        at_ = p;
        skip_blanks();
    }

    static constexpr int kNotByte = -1;  // the next value is not a byte value; nothing was read
    static constexpr int kLonger = -2;   // a number other than a byte value, whose digits so far
                                         // wait in `started_` for number()

    // The byte value that comes next: one to three digits without a leading zero, at most 255,
    // and not the start of a longer number.
    int byte_value() {
        int c = peek();
        if (!is_digit(c)) return kNotByte;
        int value = c - '0';
        started_[0] = static_cast<char>(c);
        started_length_ = 1;
        skip();
        if (value != 0) {
            while (started_length_ < 3 && is_digit(c = peek())) {
                value = value * 10 + (c - '0');
                started_[started_length_++] = static_cast<char>(c);
                skip();
            }
        }
        if (value > 255 || in_number(peek())) return kLonger;
        started_length_ = 0;
        return value;
    }

    bool number(Json& out) {
        std::string& token = number_;
        token.assign(started_.data(), std::exchange(started_length_, 0));
        for (int c = peek(); in_number(c); c = peek()) {
            token.push_back(static_cast<char>(c));
            skip();
        }
        const std::size_t n = token.size();
        if (n == 0) return false;
        // Up to 19 digits always fit an unsigned 64-bit number.
        const bool plain = n <= 19 && (n == 1 || token[0] != '0') &&
                           token.find_first_not_of("0123456789") == std::string::npos;
        if (plain) {
            Json::number_unsigned_t value = 0;
            std::from_chars(token.data(), token.data() + n, value);
            out = Json(value);
            return true;
        }
        // Signs, fractions, exponents and long numbers are read by the general reader's own rules,
        // so that they become the very value it would make.
        out = Json::parse(token, nullptr, false);
        return out.is_number();
    }

    int hex4() {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = get();
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    bool escape(std::string& out) {
        switch (get()) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': {
                const int first = hex4();
                if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
                if (first < 0xD800 || first > 0xDBFF) {
                    append_utf8(out, static_cast<std::uint32_t>(first));
                    return true;
                }
                // A high surrogate must be followed by the escape of a low one.
                if (get() != '\\' || get() != 'u') return false;
                const int second = hex4();
                if (second < 0xDC00 || second > 0xDFFF) return false;
                append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                                     (static_cast<std::uint32_t>(second) - 0xDC00));
                return true;
            }
            default: return false;
        }
    }

    // One multi-byte UTF-8 sequence starting with `lead`, well formed (no overlong forms, no
    // surrogates, nothing past U+10FFFF), copied as it is.
    bool utf8_sequence(std::string& out, int lead) {
        int count = 0, low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) count = 1;
        else if (lead == 0xE0) count = 2, low = 0xA0;
        else if (lead == 0xED) count = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) count = 2;
        else if (lead == 0xF0) count = 3, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3) count = 3;
        else if (lead == 0xF4) count = 3, high = 0x8F;
        else return false;
        out.push_back(static_cast<char>(lead));
        for (int i = 0; i < count; ++i) {
            const int c = get();
            if (c < low || c > high) return false;
            out.push_back(static_cast<char>(c));
            low = 0x80, high = 0xBF;
        }
        return true;
    }

    bool string(std::string& out) {
        skip();  // the opening quote
        for (;;) {
            const int c = get();
            if (c == '"') return true;
            if (c == '\\') {
                if (!escape(out)) return false;
            } else if (c >= 0x20 && c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x20 || !utf8_sequence(out, c)) {
                return false;  // the end of the body, a control character or broken UTF-8
            }
        }
    }

    std::span<const std::span<const char>> pieces_;
    std::vector<RawBody>* owned_;
    std::string number_;
    std::array<char, 3> started_{};
    std::size_t started_length_ = 0;
    std::size_t next_ = 0;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
};

}  // namespace

std::optional<Json> read_json_pieces(std::span<const std::span<const char>> pieces) {
    return PieceReader(pieces, nullptr).document();
}

std::optional<Json> read_json_parts(std::vector<RawBody>& parts) {
    std::vector<std::span<const char>> pieces;
    pieces.reserve(parts.size());
    for (const auto& part : parts) pieces.emplace_back(reinterpret_cast<const char*>(part.data()), part.size());
    return PieceReader(pieces, &parts).document();
}

}  // namespace desktop
