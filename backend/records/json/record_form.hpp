// JSON form of records: a fixed list of fields written in declaration order, read from an object
// (keys in any order, undeclared keys ignored) or from an array of the field values.
//
// A record is described once:
//
//   template <> struct RecordDef<ScanSource> {
//       static constexpr std::string_view name = "ScanSource";
//       static inline const auto fields = std::make_tuple(
//           field("path", &ScanSource::path),
//           field("kind", &ScanSource::kind));
//   };
//
// `expecting` may be given to replace "struct {name}" in error texts.
#pragma once

#include <array>
#include <tuple>

#include <fmt/format.h>

#include "backend/records/json/form.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::records::json {

enum class Presence {
    Normal,          // required, or for std::optional fields written as null and read as absent
    OmitWhenAbsent,  // std::optional field left out when absent; may be left off an array's end
    Defaulted,       // a missing key (or a missing last array element) takes the default
};

template <class C, class M>
struct Field {
    std::string_view key;
    M C::*member;
    Presence presence = Presence::Normal;
    M default_value{};
};

// A record whose fields are written inline, before the outer record's own (only written).
template <class C, class M>
struct Flatten {
    M C::*member;
};

template <class C, class M>
Field<C, M> field(std::string_view key, M C::*member, Presence presence = Presence::Normal) {
    return Field<C, M>{key, member, presence, M{}};
}

template <class C, class M, class D>
Field<C, M> defaulted(std::string_view key, M C::*member, D default_value) {
    return Field<C, M>{key, member, Presence::Defaulted, M(std::move(default_value))};
}

template <class C, class M>
Flatten<C, M> flatten(M C::*member) {
    return Flatten<C, M>{member};
}

template <class T>
struct RecordDef;  // no definition: not a record

template <class T, class = void>
inline constexpr bool is_record = false;
template <class T>
inline constexpr bool is_record<T, std::void_t<decltype(RecordDef<T>::fields)>> = true;

template <class T>
std::string record_expecting() {
    if constexpr (requires { RecordDef<T>::expecting; }) return std::string(RecordDef<T>::expecting);
    else return "struct " + std::string(RecordDef<T>::name);
}

template <class T>
std::string record_length_expecting() {
    constexpr auto n = std::tuple_size_v<std::decay_t<decltype(RecordDef<T>::fields)>>;
    return fmt::format("{} with {} {}", record_expecting<T>(), n, n == 1 ? "element" : "elements");
}

namespace detail {

template <class F>
struct field_traits;
template <class C, class M>
struct field_traits<Field<C, M>> {
    using member_type = M;
    static constexpr bool flat = false;
};
template <class C, class M>
struct field_traits<Flatten<C, M>> {
    using member_type = M;
    static constexpr bool flat = true;
};

template <class T>
void write_fields(Writer& w, const T& v);

template <class F, class T>
void write_field(Writer& w, const F& f, const T& v) {
    using M = typename field_traits<F>::member_type;
    if constexpr (field_traits<F>::flat) {
        write_fields(w, v.*(f.member));
    } else {
        if constexpr (is_optional<M>::value) {
            if (f.presence == Presence::OmitWhenAbsent && !(v.*(f.member))) return;
        }
        w.key(f.key);
        Form<M>::write(w, v.*(f.member));
    }
}

template <class T>
void write_fields(Writer& w, const T& v) {
    std::apply([&](const auto&... f) { (write_field(w, f, v), ...); }, RecordDef<T>::fields);
}

// The value of a field whose key never came: absent, default, or "missing field".
template <class C, class M>
ReadResult<void> fill_missing(const Field<C, M>& f, C& out) {
    if (f.presence == Presence::Defaulted) {
        out.*(f.member) = f.default_value;
        return {};
    }
    if constexpr (is_optional<M>::value) {
        out.*(f.member) = std::nullopt;
        return {};
    } else {
        return read_error(missing_field(f.key));
    }
}

// May the field be left off the end of the array form? Only a record's last field, and only when
// it has a default; an earlier defaulted field still needs its place in the array.
template <class C, class M>
bool may_end_array(const Field<C, M>& f, bool last) {
    return last && (f.presence == Presence::Defaulted || f.presence == Presence::OmitWhenAbsent);
}

}  // namespace detail

template <class T>
struct Form<T, std::enable_if_t<is_record<T>>> {
    static constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(RecordDef<T>::fields)>>;

    static void write(Writer& w, const T& v) {
        w.begin_object();
        detail::write_fields(w, v);
        w.end_object();
    }

    static ReadResult<T> from_value(const Value& v) {
        if (v.is_object()) return from_object(v);
        if (v.is_array()) return from_array(v);
        if (v.is_binary()) return from_array(plain_value(v));
        return read_error(invalid_type(describe_value(v), record_expecting<T>()));
    }

    // Fields are read in the order the object holds its keys (ascending), then missing ones are
    // checked in declaration order.
    static ReadResult<T> from_object(const Value& v) {
        T out{};
        std::array<bool, field_count> seen{};
        for (const auto& [key, item] : v.items()) {
            ReadResult<void> status{};
            std::size_t index = 0;
            std::apply(
                [&](const auto&... f) {
                    ((f.key == key && status ? (status = read_one_value(f, item, out), seen[index] = true, ++index)
                                             : ++index),
                     ...);
                },
                RecordDef<T>::fields);
            if (!status) return std::unexpected(status.error());
        }
        TRY(finish_missing(out, seen));
        return out;
    }

    static ReadResult<T> from_array(const Value& v) {
        T out{};
        ReadResult<void> status{};
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        if (!status) return;
                        if (index < v.size()) {
                            status = read_one_value(f, v[index], out);
                        } else if (detail::may_end_array(f, index + 1 == field_count)) {
                            status = detail::fill_missing(f, out);
                        } else {
                            status = read_error(invalid_length(index, record_length_expecting<T>()));
                        }
                        ++index;
                    }(),
                    ...);
            },
            RecordDef<T>::fields);
        if (!status) return std::unexpected(status.error());
        if (v.size() > field_count) return read_error(invalid_length(v.size(), "fewer elements in array"));
        return out;
    }

    static ReadResult<T> from_text(TextReader& r) {
        auto c = r.parse_whitespace();
        if (!c) return std::unexpected(r.peek_error("EOF while parsing a value"));
        ReadResult<T> out = std::unexpected(ReadError{});
        if (*c == '[') {
            if (!r.enter_nesting()) return std::unexpected(r.recursion_error());
            r.eat_char();
            out = array_from_text(r);
            r.leave_nesting();
            // The closing bracket is consumed even after a failed read, so an unpositioned error
            // (a missing field, a short array) points just past it.
            auto closed = r.end_seq();
            if (out && !closed) out = std::unexpected(closed.error());
        } else if (*c == '{') {
            if (!r.enter_nesting()) return std::unexpected(r.recursion_error());
            r.eat_char();
            out = object_from_text(r);
            r.leave_nesting();
            auto closed = r.end_map();
            if (out && !closed) out = std::unexpected(closed.error());
        } else {
            return std::unexpected(r.peek_invalid_type(record_expecting<T>()));
        }
        if (!out) return std::unexpected(r.fix_position(out.error()));
        return out;
    }

private:
    template <class F>
    static ReadResult<void> read_one_value(const F& f, const Value& item, T& out) {
        using M = typename detail::field_traits<F>::member_type;
        static_assert(!detail::field_traits<F>::flat, "flattened records are written only");
        TRY_ASSIGN(value, Form<M>::from_value(item));
        out.*(f.member) = std::move(value);
        return {};
    }

    template <class F>
    static ReadResult<void> read_one_text(const F& f, TextReader& r, T& out) {
        using M = typename detail::field_traits<F>::member_type;
        TRY_ASSIGN(value, Form<M>::from_text(r));
        out.*(f.member) = std::move(value);
        return {};
    }

    static ReadResult<void> finish_missing(T& out, const std::array<bool, field_count>& seen) {
        ReadResult<void> status{};
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                ((status && !seen[index] ? (status = detail::fill_missing(f, out), ++index) : ++index), ...);
            },
            RecordDef<T>::fields);
        return status;
    }

    static ReadResult<T> object_from_text(TextReader& r) {
        T out{};
        std::array<bool, field_count> seen{};
        bool first = true;
        for (;;) {
            TRY_ASSIGN(more, r.next_key(first));
            if (!more) break;
            r.eat_char();
            TRY_ASSIGN(key, r.parse_str());
            ReadResult<void> status{};
            bool matched = false;
            std::size_t index = 0;
            std::apply(
                [&](const auto&... f) {
                    (
                        [&] {
                            if (!matched && f.key == key) {
                                matched = true;
                                if (seen[index]) {
                                    status = std::unexpected(r.error(duplicate_field(f.key)));
                                    return;
                                }
                                seen[index] = true;
                                if (auto colon = r.parse_object_colon(); !colon) {
                                    status = colon;
                                    return;
                                }
                                status = read_one_text(f, r, out);
                            }
                            ++index;
                        }(),
                        ...);
                },
                RecordDef<T>::fields);
            if (!matched) {
                TRY(r.parse_object_colon());
                status = r.ignore_value();
            }
            if (!status) return std::unexpected(status.error());
        }
        TRY(finish_missing(out, seen));
        return out;
    }

    static ReadResult<T> array_from_text(TextReader& r) {
        T out{};
        ReadResult<void> status{};
        bool first = true;
        bool ended = false;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        if (!status) return;
                        if (!ended) {
                            auto more = r.next_element(first);
                            if (!more) {
                                status = std::unexpected(more.error());
                                return;
                            }
                            ended = !*more;
                        }
                        if (!ended) {
                            status = read_one_text(f, r, out);
                        } else if (detail::may_end_array(f, index + 1 == field_count)) {
                            status = detail::fill_missing(f, out);
                        } else {
                            status = read_error(invalid_length(index, record_length_expecting<T>()));
                        }
                        ++index;
                    }(),
                    ...);
            },
            RecordDef<T>::fields);
        if (!status) return std::unexpected(status.error());
        return out;
    }
};

}  // namespace orvane_lib::records::json
