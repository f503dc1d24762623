// TypeScript declarations of the JSON that the forms write and read, derived from the forms
// themselves: the records' field lists, the tagged records' words and the enumerations' words.
//
// A record, tagged record or enumeration becomes a named type; everything else is written out
// where it is used. A named type has one side, the side it was first added or reached on; named
// types reached from an added one are declared before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "backend/records/json/tagged_form.hpp"

namespace orvane_lib::records::json {

// What the wire types say of a field more narrowly than its C++ type does: the only texts a text
// field holds, or that a JSON value is always an object.
struct WireNarrowing {
    std::vector<std::string_view> words{};
    bool object = false;
};

// The TypeScript type of a C++ type with a hand-made form, neither a record nor one of the kinds
// of form.hpp; specialised where the schema is put together.
template <class T>
inline constexpr std::string_view wire_scalar{};

// The unqualified name of a type as the compiler spells it ("DeploymentMode").
template <class T>
constexpr std::string_view type_name() {
    std::string_view f = __PRETTY_FUNCTION__;  // "... type_name() [with T = ns::Name; ...]" or "[T = ns::Name]"
    auto start = f.find("T = ") + 4;
    auto end = f.find_first_of(";]", start);
    auto full = f.substr(start, end - start);
    auto colon = full.rfind("::");
    return colon == std::string_view::npos ? full : full.substr(colon + 2);
}

// Which way a value crosses: written by the back end (answers, events) or read by it (arguments).
// The two sides differ where a field may be absent: an answer writes an absent optional as null
// and a defaulted field always, while an argument may leave either out.
enum class WireSide { Answer, Argument };

namespace detail {
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;
template <class T>
inline constexpr bool is_text_map = false;
template <class T>
inline constexpr bool is_text_map<std::map<std::string, T>> = true;
}  // namespace detail

class WireSchema {
public:
    template <class T>
    void add(WireSide side) {
        (void)named<T>(side);
    }

    // Narrows the field `key` of record R; to be given before R is added.
    template <class R>
    void narrow(std::string_view key, WireNarrowing narrowing) {
        narrowings_.push_back({&typeid(R), key, std::move(narrowing), false});
    }

    // The type expression of T; named types it refers to are added on the way.
    template <class T>
    std::string expression(WireSide side, const WireNarrowing& narrowing = {}) {
        if constexpr (!wire_scalar<T>.empty()) {
            return std::string(wire_scalar<T>);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return narrowing.words.empty() ? "string" : word_union(narrowing.words);
        } else if constexpr (std::is_same_v<T, bool>) {
            return "boolean";
        } else if constexpr (std::is_arithmetic_v<T>) {
            return "number";
        } else if constexpr (std::is_same_v<T, Value>) {
            return narrowing.object ? "Record<string, unknown>" : "unknown";
        } else if constexpr (is_optional<T>::value) {
            return expression<typename T::value_type>(side, narrowing) + " | null";
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
            // Byte contents go as JSON arrays of numbers; the page hands them to the bridge in any
            // of the forms it can write out as such.
            if (side == WireSide::Argument) {
                uses_byte_input_ = true;
                return "ByteInput";
            }
            return "number[]";
        } else if constexpr (detail::is_vector<T>) {
            auto element = expression<typename T::value_type>(side, narrowing);
            return element.find(' ') == std::string::npos ? element + "[]" : "(" + element + ")[]";
        } else if constexpr (detail::is_text_map<T>) {
            return "Record<string, " + expression<typename T::mapped_type>(side, narrowing) + ">";
        } else {
            return named<T>(side);
        }
    }

    // The declarations in the order they were added.
    const std::string& declarations() const { return text_; }
    // Whether a declaration refers to the bridge's ByteInput.
    bool uses_byte_input() const { return uses_byte_input_; }
    // Names given to two C++ types, and narrowings of no field; empty when there are none.
    std::vector<std::string> problems() const;

private:
    static std::string word_union(std::span<const std::string_view> words);
    const WireNarrowing& narrowing_of(const std::type_info& record, std::string_view key);
    // True when `name` is new (it is then taken by `type`); a name another type took is a problem.
    bool reserve(std::string_view name, const std::type_info& type);

    template <class T>
    std::string named(WireSide side) {
        std::string name;
        if constexpr (has_enum_words<T>) name = std::string(type_name<T>());
        else if constexpr (is_tagged<T>) name = std::string(TaggedDef<T>::name);
        else if constexpr (is_record<T>) name = std::string(RecordDef<T>::name);
        else static_assert(is_record<T>, "no wire type for this C++ type");
        if (!reserve(name, typeid(T))) return name;

        // Types it refers to that are new are appended while the body is built, so they come first.
        std::string body;
        if constexpr (has_enum_words<T>) {
            body = "export type " + name + " = " + word_union(enum_words<T>) + ";\n";
        } else if constexpr (is_tagged<T>) {
            body = "export type " + name + " =\n" + alternatives<T>(side) + ";\n";
        } else {
            body = "export interface " + name + " {\n" + fields<T>(side, "  ") + "}\n";
        }
        text_ += (text_.empty() ? "" : "\n") + body;
        return name;
    }

    template <class T, std::size_t I = 0>
    std::string alternatives(WireSide side) {
        using Variant = decltype(T::value);
        if constexpr (I == std::variant_size_v<Variant>) {
            return "";
        } else {
            using Alt = std::variant_alternative_t<I, Variant>;
            std::string kind = "kind: '" + std::string(TaggedDef<T>::words[I]) + "'";
            std::string inner = fields<Alt>(side, "      ");
            std::string line = inner.empty() ? "  | { " + kind + " }"
                                             : "  | {\n      " + kind + ";\n" + inner + "    }";
            return line + (I + 1 < std::variant_size_v<Variant> ? "\n" : "") + alternatives<T, I + 1>(side);
        }
    }

    template <class T>
    std::string fields(WireSide side, std::string_view indent) {
        std::string out;
        std::apply([&](const auto&... f) { (field_lines(out, f, side, indent), ...); }, RecordDef<T>::fields);
        return out;
    }

    template <class C, class M>
    void field_lines(std::string& out, const Flatten<C, M>&, WireSide side, std::string_view indent) {
        out += fields<M>(side, indent);
    }

    template <class C, class M>
    void field_lines(std::string& out, const Field<C, M>& f, WireSide side, std::string_view indent) {
        const auto& narrowing = narrowing_of(typeid(C), f.key);
        bool may_be_left_out = false;
        std::string type;
        if constexpr (is_optional<M>::value) {
            type = expression<typename M::value_type>(side, narrowing);
            if (side == WireSide::Argument) {
                may_be_left_out = true;
                type += " | null";
            } else if (f.presence == Presence::OmitWhenAbsent) {
                may_be_left_out = true;
            } else {
                type += " | null";
            }
        } else {
            type = expression<M>(side, narrowing);
            may_be_left_out = side == WireSide::Argument && f.presence == Presence::Defaulted;
        }
        out += std::string(indent) + std::string(f.key) + (may_be_left_out ? "?: " : ": ") + type + ";\n";
    }

    struct Narrowed {
        const std::type_info* record;
        std::string_view key;
        WireNarrowing narrowing;
        bool used;
    };

    std::string text_;
    std::vector<Narrowed> narrowings_;
    std::map<std::string, const std::type_info*, std::less<>> known_;
    std::vector<std::string> problems_;
    bool uses_byte_input_ = false;
};

}  // namespace orvane_lib::records::json
