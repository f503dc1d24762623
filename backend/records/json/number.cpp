/*
 * Describes a number for error messages, turns it back into a JSON value and extracts one from a
 * parsed value. Each step switches on the kind, which says which member holds the number.
 */
#include "backend/records/json/number.hpp"

namespace orvane_lib::records::json {

std::string Number::describe() const {
    switch (kind) {
        case Kind::Unsigned: return describe_unsigned(u);
        case Kind::Signed: return describe_signed(i);
        default: return describe_float(f);
    }
}

Value Number::to_value() const {
    switch (kind) {
        case Kind::Unsigned: return Value(u);
        case Kind::Signed: return Value(i);
        default: return Value(f);
    }
}

std::optional<Number> number_of(const Value& v) {
    switch (v.type()) {
        case Value::value_t::number_unsigned: return Number::of_unsigned(v.get<std::uint64_t>());
        case Value::value_t::number_integer: {
            auto i = v.get<std::int64_t>();
            // Keeps Signed for negatives only: a 5 stored as a signed integer becomes Unsigned 5.
            if (i >= 0) return Number::of_unsigned(static_cast<std::uint64_t>(i));
            return Number::of_signed(i);
        }
        case Value::value_t::number_float: return Number::of_float(v.get<double>());
        default: return std::nullopt;
    }
}

}  // namespace orvane_lib::records::json
