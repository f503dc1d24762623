// Naming of values in reading errors and float formatting shared by the reader and the writer.
#include "backend/records/json/value.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "desktop/invocation.hpp"

namespace orvane_lib::records::json {

// Lays out the shortest round-trip digits by placing the decimal point: kk tells how many digits
// stand before it. The value must be finite, since an infinity or NaN has no exponent to parse;
// Writer::f64 writes those as null instead. Zero leaves early and keeps its sign.
std::string format_float(double value) {
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    // Shortest round-trip digits, then laid out: plain decimal for exponents in [-5, 16),
    // scientific with a bare exponent otherwise.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits.push_back(c);
    // to_chars gives the exponent a sign and at least two digits; atoi reduces "+20" to 20 and
    // "-07" to -7, so no padding reaches the output.
    int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    int length = static_cast<int>(digits.size());
    int kk = exp10 + 1;  // position of the decimal point relative to the digits
    std::string out = std::signbit(value) ? "-" : "";
    // Whole numbers: 1500 has the digits 15 and kk 4, so two zeros fill it up to "1500.0". The
    // ".0" keeps it apart from an integer.
    if (kk >= length && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - length), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: 12.5 has the digits 125 and kk 2, which splits them
        // into 12 and 5.
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.00125 has the digits 125 and kk -2, so two zeros go between the point and the digits.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        // 1.5e-7 has the digits 15 and kk -6, and kk - 1 restores the exponent. A single digit
        // gets no point, as in "1e-7".
        out += digits.substr(0, 1);
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Expands the byte arrays in a copy, so the caller's value keeps its binary form.
Value plain_value(const Value& value) {
    Value out = value;
    desktop::expand_byte_arrays(out);
    return out;
}

std::string describe_string(std::string_view text) {
    // Debug-style quoting: quote, backslash and control characters are escaped.
    std::string out = "string \"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
                else out.push_back(static_cast<char>(c));
        }
    }
    out += '"';
    return out;
}

std::string describe_unsigned(std::uint64_t n) { return fmt::format("integer `{}`", n); }
std::string describe_signed(std::int64_t n) { return fmt::format("integer `{}`", n); }
std::string describe_float(double n) { return fmt::format("floating point `{}`", format_float(n)); }

std::string describe_value(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Value::value_t::number_unsigned: return describe_unsigned(value.get<std::uint64_t>());
        // The signed type can also hold numbers from zero up; both helpers print the same text, so
        // 5 is named alike whichever type stores it.
        case Value::value_t::number_integer: {
            auto n = value.get<std::int64_t>();
            return n >= 0 ? describe_unsigned(static_cast<std::uint64_t>(n)) : describe_signed(n);
        }
        case Value::value_t::number_float: return describe_float(value.get<double>());
        case Value::value_t::string: return describe_string(value.get_ref<const std::string&>());
        case Value::value_t::array:
        case Value::value_t::binary: return "sequence";
        case Value::value_t::object: return "map";
        default: return "value";
    }
}

}  // namespace orvane_lib::records::json
