/*
 * Builds JSON text in one pass, without checking that the calls form a valid document. Values and
 * keys go through before_value(), which derives the comma and the indentation from a stack of open
 * containers; key() leaves a flag so that the value after it adds neither. Callers must pair each
 * begin with its end and give a key before each object member. value() walks a whole tree through
 * these same calls.
 */
#include "backend/records/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvane_lib::records::json {

namespace {

// Whether one of the eight bytes of `word` is a control character, a quote or a backslash.
bool holds_escaped_byte(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    // Subtracting one from a zero byte borrows into its high bit. XOR with a repeated quote or
    // backslash turns a matching byte into such a zero.
    const auto any_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
    // Subtracting 0x20 sets the high bit of a smaller byte, and ~word rules out bytes that had it
    // already, so UTF-8 text is not taken for control characters.
    const bool control = ((word - 0x20 * kOnes) & ~word & kHigh) != 0;
    return control || any_zero(word ^ ('"' * kOnes)) || any_zero(word ^ ('\\' * kOnes));
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // First byte not yet copied. Plain runs are copied whole when an escape interrupts them: for
    // a"b the quote at index 1 flushes a and moves start to 2, and b follows after the loop.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Eight plain bytes at a time: answers are mostly text that needs no escape.
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (holds_escaped_byte(word)) break;
            i += 8;
        }
        if (i == text.size()) break;
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + start, i - start);
        start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xf]);
        }
    }
    out.append(text.data() + start, text.size() - start);
    out.push_back('"');
}

void Writer::newline_indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

void Writer::before_value() {
    // key() has already written the comma and the indentation for this entry.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    auto& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    if (pretty_) newline_indent(levels_.size());
}

void Writer::key(std::string_view name) {
    before_value();
    append_escaped(out_, name);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void Writer::open(char bracket) {
    // Must run before the push, so that the comma is judged by the enclosing container and not by
    // the new one.
    before_value();
    out_.push_back(bracket);
    levels_.push_back({});
}

void Writer::close(char bracket) {
    // Needs an open container. The level is popped first so that the bracket lines up with the
    // line that opened it; an empty container stays on one line as {} or [] even in the pretty
    // form.
    bool was_empty = levels_.back().empty;
    levels_.pop_back();
    if (pretty_ && !was_empty) newline_indent(levels_.size());
    out_.push_back(bracket);
}

void Writer::string(std::string_view text) {
    before_value();
    append_escaped(out_, text);
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
}

void Writer::u64(std::uint64_t v) {
    before_value();
    // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::f64(double v) {
    // JSON has no infinity or NaN. This comes before before_value() because null() calls it too,
    // and a second call would add another comma inside an array.
    if (!std::isfinite(v)) return null();
    before_value();
    out_ += format_float(v);
}

void Writer::value(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return null();
        case Value::value_t::boolean: return boolean(v.get<bool>());
        case Value::value_t::number_unsigned: return u64(v.get<std::uint64_t>());
        case Value::value_t::number_integer: return i64(v.get<std::int64_t>());
        case Value::value_t::number_float: return f64(v.get<double>());
        case Value::value_t::string: return string(v.get_ref<const std::string&>());
        case Value::value_t::array:
            begin_array();
            for (const auto& e : v) value(e);
            return end_array();
        case Value::value_t::binary:
            // Bytes come out as an array of numbers: the bytes 1 and 255 give [1,255] in the
            // compact form.
            begin_array();
            for (auto b : v.get_binary()) u64(b);
            return end_array();
        case Value::value_t::object:
            // std::map storage: keys come out in ascending byte order.
            begin_object();
            for (const auto& [k, e] : v.items()) {
                key(k);
                value(e);
            }
            return end_object();
        default: return null();
    }
}

}  // namespace orvane_lib::records::json
