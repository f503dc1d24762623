// A JSON number as the reader sees it, and its conversion to the application's numeric kinds.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "backend/records/json/read_error.hpp"
#include "backend/records/json/value.hpp"

namespace orvane_lib::records::json {

// A tagged number: kind names the one member that holds the value, and the factories set the other
// two to zero. Integers are kept apart from floats so that 64-bit values stay exact until a target
// type is chosen.
struct Number {
    enum class Kind { Unsigned, Signed, Float } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;  // always negative when kind == Signed
    double f = 0;

    static Number of_unsigned(std::uint64_t v) { return {Kind::Unsigned, v, 0, 0}; }
    // The caller must pass a negative value, as number_of does; convert_number relies on it and
    // makes no upper range check for this kind.
    static Number of_signed(std::int64_t v) { return {Kind::Signed, 0, v, 0}; }
    static Number of_float(double v) { return {Kind::Float, 0, 0, v}; }

    std::string describe() const;
    Value to_value() const;
};

// The nonzero result when `v` is a number.
std::optional<Number> number_of(const Value& v);

// The name is used as the "expected" part of error messages.
template <class T>
constexpr std::string_view numeric_type_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    else if constexpr (std::is_same_v<T, float>) return "f32";
    else return "f64";
}

// Takes a number into a numeric kind: out-of-range integers fail as invalid values, fractions
// and exponents as invalid types for integer kinds.
template <class T>
ReadResult<T> convert_number(const Number& n) {
    constexpr auto name = numeric_type_name<T>();
    // Floating-point targets take every kind without a range check. Large integers may be rounded:
    // 9007199254740993 becomes 9007199254740992 as a double.
    if constexpr (std::is_floating_point_v<T>) {
        switch (n.kind) {
            case Number::Kind::Unsigned: return static_cast<T>(n.u);
            case Number::Kind::Signed: return static_cast<T>(n.i);
            default: return static_cast<T>(n.f);
        }
    } else {
        switch (n.kind) {
            case Number::Kind::Unsigned:
                // The limit is widened to 64 bits before comparing, so nothing is cut off first:
                // 300 for u8 is compared with 255 and refused.
                if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return read_error(invalid_value(n.describe(), name));
                return static_cast<T>(n.u);
            case Number::Kind::Signed:
                // A Signed number is negative, so no unsigned type can hold it.
                if constexpr (std::is_unsigned_v<T>) {
                    return read_error(invalid_value(n.describe(), name));
                } else {
                    // Only the lower limit matters for a negative number: -129 is refused for i8,
                    // -128 is accepted.
                    if (n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
                        return read_error(invalid_value(n.describe(), name));
                    return static_cast<T>(n.i);
                }
            // Floats are refused even when whole, so 1.0 is not quietly turned into 1.
            default: return read_error(invalid_type(n.describe(), name));
        }
    }
}

}  // namespace orvane_lib::records::json
