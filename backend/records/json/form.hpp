// JSON forms of the application's value kinds: how each C++ type is written and read, from an
// already parsed value (command arguments) and straight from text (stored JSON).
//
// Kinds: std::string (text), integers (u8..u64, i8..i64), double, bool, std::optional<T>,
// std::vector<T> (lists and byte contents), std::map<std::string, T> (maps), Value (any JSON),
// enumerations with `enum_words`, records with `RecordDef` and tagged records with `TaggedDef`
// (record_form.hpp, tagged_form.hpp).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "backend/records/json/number.hpp"
#include "backend/records/json/read_error.hpp"
#include "backend/records/json/text_reader.hpp"
#include "backend/records/json/value.hpp"
#include "backend/records/json/writer.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::records::json {

// Only declared here, so using a type with no matching specialisation fails to compile. The second
// parameter is there for specialisations chosen by a condition through enable_if. Each
// specialisation offers write, from_value and from_text; from_value reports errors without a
// position, while from_text reports them through the reader, which knows the line and column.
template <class T, class = void>
struct Form;  // specialised per kind below and in record_form.hpp / tagged_form.hpp

// The record form asks this of a field's type: a missing optional field is read as absent, where
// another type without a default gives a "missing field" error.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---- enumerations -------------------------------------------------------------------------

// Specialise with the words in declaration order; the enumerators must be 0..N-1 in that order.
template <class E>
inline constexpr bool has_enum_words = false;
// The empty default lets the template be named for any E; Form looks at has_enum_words, not at
// this array's size, to decide whether E is an enumeration it handles.
template <class E>
inline constexpr std::array<std::string_view, 0> enum_words{};

// Sets the flag and the words together, since the flag selects the Form and the Form then needs
// the words. Use it inside this namespace, before anything asks for Form<Enum>, and end it with a
// semicolon, which the macro leaves out.
#define ORVANE_ENUM_WORDS(Enum, ...)                   \
    template <>                                        \
    inline constexpr bool has_enum_words<Enum> = true; \
    template <>                                        \
    inline constexpr auto enum_words<Enum> = std::to_array<std::string_view>({__VA_ARGS__})

template <class E>
constexpr std::string_view enum_word(E value) {
    // The enumerator is the array index and is not range-checked, so the value must be a declared
    // enumerator. Adding an enumerator means adding its word at the same position.
    return enum_words<E>[static_cast<std::size_t>(value)];
}

template <class E>
std::optional<E> enum_from_word(std::string_view word) {
    // The position found becomes the enumerator: a match on the third word gives the value 2. The
    // comparison is exact, so case matters.
    for (std::size_t i = 0; i < enum_words<E>.size(); ++i)
        if (enum_words<E>[i] == word) return static_cast<E>(i);
    return std::nullopt;
}

template <class E>
struct Form<E, std::enable_if_t<has_enum_words<E>>> {
    static void write(Writer& w, E v) { w.string(enum_word(v)); }

    // The error carries no position; from_value returns it as it is, and from_text passes it
    // through fix_position.
    static ReadResult<E> word(std::string_view text) {
        if (auto e = enum_from_word<E>(text)) return *e;
        return read_error(unknown_variant(text, enum_words<E>));
    }

    static ReadResult<E> from_value(const Value& v) {
        if (v.is_string()) return word(v.get_ref<const std::string&>());
        // Besides a plain string, an object with the word as its single key and null as its value
        // is accepted: {"a": null} reads the same as "a".
        if (v.is_object()) {
            if (v.size() != 1) return read_error(invalid_value("map", "map with a single key"));
            auto it = v.begin();
            auto e = word(it.key());
            // The key is checked before its value, so {"bad": 5} is reported as an unknown variant
            // and not as a wrong type.
            if (!e) return e;
            if (!it.value().is_null()) return read_error(invalid_type(describe_value(it.value()), "unit"));
            return e;
        }
        return read_error(invalid_type(describe_value(v), "string or map"));
    }

    static ReadResult<E> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        if (!c) return std::unexpected(r.peek_error("EOF while parsing a value"));
        // parse_whitespace only peeks at the next character, so the opening quote has to be eaten
        // before parse_str reads the rest of the string.
        if (*c == '"') {
            r.eat_char();
            TRY_ASSIGN(s, r.parse_str());
            auto e = word(s);
            if (!e) return std::unexpected(r.fix_position(e.error()));
            return e;
        }
        if (*c != '{') return std::unexpected(r.peek_error("expected value"));
        // The object form counts as one nesting level, entered before the brace is eaten and left
        // once the null has been read.
        if (!r.enter_nesting()) return std::unexpected(r.recursion_error());
        r.eat_char();
        auto k = r.parse_whitespace();
        if (!k || *k != '"') {
            r.leave_nesting();
            return std::unexpected(k ? r.peek_error("expected value") : r.peek_error("EOF while parsing a value"));
        }
        r.eat_char();
        TRY_ASSIGN(s, r.parse_str());
        auto e = word(s);
        // Checked before the colon is read, which keeps the order of from_value: an unknown word
        // is reported ahead of anything wrong with its value.
        if (!e) return std::unexpected(r.fix_position(e.error()));
        TRY(r.parse_object_colon());
        auto n = r.parse_whitespace();
        // Only null may follow the colon. The n is eaten first, then the remaining letters must
        // match; any other character, or the end of the text, is reported as a wrong type.
        if (n && *n == 'n') {
            r.eat_char();
            TRY(r.parse_ident("ull"));
        } else {
            return std::unexpected(r.peek_invalid_type("unit"));
        }
        r.leave_nesting();
        auto close = r.parse_whitespace();
        if (!close) return std::unexpected(r.error("EOF while parsing an object"));
        // Only a closing brace is accepted here, so a comma and a second key fail, matching the
        // single-key check in from_value.
        if (*close != '}') return std::unexpected(r.error("expected value"));
        r.eat_char();
        return e;
    }
};

// ---- text ----------------------------------------------------------------------------------

template <>
struct Form<std::string> {
    static void write(Writer& w, const std::string& v) { w.string(v); }
    static ReadResult<std::string> from_value(const Value& v) {
        if (v.is_string()) return v.get<std::string>();
        return read_error(invalid_type(describe_value(v), "a string"));
    }
    static ReadResult<std::string> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        if (!c) return std::unexpected(r.peek_error("EOF while parsing a value"));
        if (*c != '"') return std::unexpected(r.peek_invalid_type("a string"));
        r.eat_char();
        return r.parse_str();
    }
};

// ---- boolean -------------------------------------------------------------------------------

template <>
struct Form<bool> {
    static void write(Writer& w, bool v) { w.boolean(v); }
    static ReadResult<bool> from_value(const Value& v) {
        if (v.is_boolean()) return v.get<bool>();
        return read_error(invalid_type(describe_value(v), "a boolean"));
    }
    static ReadResult<bool> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        if (!c) return std::unexpected(r.peek_error("EOF while parsing a value"));
        if (*c == 't' || *c == 'f') {
            r.eat_char();
            // The first letter settles which word is expected, and parse_ident checks the letters
            // after it, so "tru" is an error and not true.
            TRY(r.parse_ident(*c == 't' ? "rue" : "alse"));
            return *c == 't';
        }
        return std::unexpected(r.peek_invalid_type("a boolean"));
    }
};

// ---- numbers -------------------------------------------------------------------------------

template <class T>
struct Form<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static void write(Writer& w, T v) {
        // Narrow kinds are widened to the writer's three number calls: a std::uint8_t goes out
        // through u64, a std::int16_t through i64 and a float through f64.
        if constexpr (std::is_floating_point_v<T>) w.f64(static_cast<double>(v));
        else if constexpr (std::is_unsigned_v<T>) w.u64(v);
        else w.i64(v);
    }
    static ReadResult<T> from_value(const Value& v) {
        auto n = number_of(v);
        if (!n) return read_error(invalid_type(describe_value(v), numeric_type_name<T>()));
        return convert_number<T>(*n);
    }
    static ReadResult<T> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        if (!c) return std::unexpected(r.peek_error("EOF while parsing a value"));
        // A placeholder error; both branches that reach the check below replace it.
        ReadResult<Number> n = std::unexpected(ReadError{});
        if (*c == '-') {
            // The minus sign is eaten here and passed on as false for "positive". In the other
            // branch the first digit is left in place, because parse_integer still has to read it.
            r.eat_char();
            n = r.parse_integer(false);
        } else if (*c >= '0' && *c <= '9') {
            n = r.parse_integer(true);
        } else {
            return std::unexpected(r.peek_invalid_type(numeric_type_name<T>()));
        }
        if (!n) return std::unexpected(n.error());
        auto out = convert_number<T>(*n);
        // convert_number knows nothing of the text, so its range and type errors get their
        // position here. Errors from parse_integer are returned unchanged.
        if (!out) return std::unexpected(r.fix_position(out.error()));
        return out;
    }
};

// ---- any JSON value ------------------------------------------------------------------------

template <>
struct Form<Value> {
    static void write(Writer& w, const Value& v) { w.value(v); }
    // Parsed arguments may hold a list of byte values as binary, so the value goes through
    // plain_value instead of being copied as it stands.
    static ReadResult<Value> from_value(const Value& v) { return plain_value(v); }
    static ReadResult<Value> from_text(TextReader& r) { return r.parse_value(); }
};

// ---- optional ------------------------------------------------------------------------------

template <class T>
struct Form<std::optional<T>> {
    static void write(Writer& w, const std::optional<T>& v) {
        if (v) Form<T>::write(w, *v);
        else w.null();
    }
    static ReadResult<std::optional<T>> from_value(const Value& v) {
        // Null is taken as absent before T is consulted, so even an optional<Value> reads null as
        // empty and not as a held null value.
        if (v.is_null()) return std::optional<T>{};
        TRY_ASSIGN(inner, Form<T>::from_value(v));
        return std::optional<T>(std::move(inner));
    }
    static ReadResult<std::optional<T>> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        // No T can begin with the letter n except through null, so one peeked character decides.
        // At the end of the text this test fails and T's own reader reports the error.
        if (c && *c == 'n') {
            r.eat_char();
            TRY(r.parse_ident("ull"));
            return std::optional<T>{};
        }
        TRY_ASSIGN(inner, Form<T>::from_text(r));
        return std::optional<T>(std::move(inner));
    }
};

// ---- lists ---------------------------------------------------------------------------------

template <class T>
struct Form<std::vector<T>> {
    static void write(Writer& w, const std::vector<T>& v) {
        w.begin_array();
        // A long list is about as many times its first element's text: room for it is made once,
        // rather than by doubling the buffer (and copying it) again and again. Room never written
        // is never resident, and the guess is bounded all the same.
        constexpr std::size_t kSizedLists = 64;
        // The cap on the guess is 64 MiB.
        constexpr std::size_t kMaxGuess = 64u << 20;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::size_t before = w.text().size();
            Form<T>::write(w, v[i]);
            if (i == 0 && v.size() >= kSizedLists) {
                // The extra 1 stands for the separator. With 100 elements and a first element of
                // 20 characters, each is 21 and room for 21 * 99 = 2079 more characters is
                // requested.
                const std::size_t each = w.text().size() - before + 1;
                // Comparing by division keeps the product from overflowing: it is only computed
                // when each * v.size() stays within kMaxGuess.
                w.reserve_more(each > kMaxGuess / v.size() ? kMaxGuess : each * (v.size() - 1));
            }
        }
        w.end_array();
    }
    static ReadResult<std::vector<T>> from_value(const Value& v) {
        // Must be tested apart from is_array, since a binary value is not an array to the JSON
        // library and would otherwise be refused as a wrong type.
        if (v.is_binary()) return from_bytes(v.get_binary());
        if (!v.is_array()) return read_error(invalid_type(describe_value(v), "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            TRY_ASSIGN(item, Form<T>::from_value(e));
            out.push_back(std::move(item));
        }
        return out;
    }
    // Arguments hold arrays of byte values as bytes (see value.hpp); read as the numbers they are.
    static ReadResult<std::vector<T>> from_bytes(const Value::binary_t& bytes) {
        // Bytes are copied whole for std::uint8_t. For another T each byte goes through that
        // type's own checks: 200 becomes 200.0 for double, is out of range for std::int8_t, and is
        // an invalid type for std::string.
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            return std::vector<T>(bytes.begin(), bytes.end());
        } else {
            std::vector<T> out;
            out.reserve(bytes.size());
            for (auto b : bytes) {
                TRY_ASSIGN(item, Form<T>::from_value(Value(static_cast<std::uint64_t>(b))));
                out.push_back(std::move(item));
            }
            return out;
        }
    }
    static ReadResult<std::vector<T>> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        if (!c) return std::unexpected(r.peek_error("EOF while parsing a value"));
        if (*c != '[') return std::unexpected(r.peek_invalid_type("a sequence"));
        // Elements are read by recursion, so the depth is checked before the bracket is eaten and
        // the list's contents are entered.
        if (!r.enter_nesting()) return std::unexpected(r.recursion_error());
        r.eat_char();
        std::vector<T> out;
        bool first = true;
        for (;;) {
            // A false result means the list has ended, while a malformed separator or a cut-off
            // text comes back as an error. The closing bracket is left for end_seq.
            TRY_ASSIGN(more, r.next_element(first));
            if (!more) break;
            TRY_ASSIGN(item, Form<T>::from_text(r));
            out.push_back(std::move(item));
        }
        r.leave_nesting();
        TRY(r.end_seq());
        return out;
    }
};

// ---- maps of text to X ---------------------------------------------------------------------

template <class T>
struct Form<std::map<std::string, T>> {
    using Map = std::map<std::string, T>;
    static void write(Writer& w, const Map& m) {
        w.begin_object();
        // std::map iterates in ascending key order, so equal maps give the same text however they
        // were filled.
        for (const auto& [k, v] : m) {
            w.key(k);
            Form<T>::write(w, v);
        }
        w.end_object();
    }
    static ReadResult<Map> from_value(const Value& v) {
        if (!v.is_object()) return read_error(invalid_type(describe_value(v), "a map"));
        Map out;
        for (const auto& [k, e] : v.items()) {
            TRY_ASSIGN(item, Form<T>::from_value(e));
            out.insert_or_assign(k, std::move(item));
        }
        return out;
    }
    static ReadResult<Map> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        if (!c) return std::unexpected(r.peek_error("EOF while parsing a value"));
        if (*c != '{') return std::unexpected(r.peek_invalid_type("a map"));
        if (!r.enter_nesting()) return std::unexpected(r.recursion_error());
        r.eat_char();
        Map out;
        bool first = true;
        for (;;) {
            TRY_ASSIGN(more, r.next_key(first));
            if (!more) break;
            r.eat_char();
            TRY_ASSIGN(key, r.parse_str());
            TRY(r.parse_object_colon());
            TRY_ASSIGN(item, Form<T>::from_text(r));
            // A repeated key replaces the earlier value: {"a":1,"a":2} gives a = 2. Records differ
            // here, as they refuse a repeated declared field.
            out.insert_or_assign(std::move(key), std::move(item));
        }
        r.leave_nesting();
        TRY(r.end_map());
        return out;
    }
};

}  // namespace orvane_lib::records::json
