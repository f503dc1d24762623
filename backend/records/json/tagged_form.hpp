// JSON form of tagged records: one object whose first key "kind" holds the variant's word,
// followed by the fields of the variant's record. The C++ type holds `std::variant<...> value`
// whose alternatives stand in the order of the words.
//
//   template <> struct TaggedDef<ImportSourceRef> {
//       static constexpr std::string_view name = "ImportSourceRef";
//       static constexpr auto words = std::to_array<std::string_view>({"github", "folder"});
//   };
#pragma once

#include <variant>

#include "backend/records/json/record_form.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::records::json {

// Left without a definition, so for a type with no specialization the lookup of `words` fails
// quietly and is_tagged stays false.
template <class T>
struct TaggedDef;

template <class T, class = void>
inline constexpr bool is_tagged = false;
template <class T>
inline constexpr bool is_tagged<T, std::void_t<decltype(TaggedDef<T>::words)>> = true;

template <class T>
struct Form<T, std::enable_if_t<is_tagged<T>>> {
    using Variant = decltype(T::value);
    static constexpr auto& words = TaggedDef<T>::words;
    // Words and alternatives are paired by position. A differing count stops the build here, but
    // two swapped words would compile and be read as each other's alternative.
    static_assert(std::variant_size_v<Variant> == std::size(TaggedDef<T>::words));

    static void write(Writer& w, const T& v) {
        w.begin_object();
        w.key("kind");
        w.string(words[v.value.index()]);
        std::visit([&](const auto& alt) { detail::write_fields(w, alt); }, v.value);
        w.end_object();
    }

    static ReadResult<T> from_value(const Value& v) {
        if (v.is_binary()) return from_value(plain_value(v));
        if (v.is_object()) {
            auto it = v.find("kind");
            if (it == v.end()) return read_error(missing_field("kind"));
            TRY_ASSIGN(index, tag_index(*it));
            // The whole object goes to the alternative's from_object, with "kind" still in it.
            return read_variant(index, [&](auto form) { return decltype(form)::from_object(v); });
        }
        if (v.is_array()) {
            if (v.empty()) return read_error(missing_field("kind"));
            TRY_ASSIGN(index, tag_index(v[0]));
            Value rest = Value::array();
            // In the array form element 0 is the tag, so ["github", a, b] hands [a, b] to the
            // alternative and its fields start at index 0.
            for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(v[i]);
            return read_variant(index, [&](auto form) { return decltype(form)::from_array(rest); });
        }
        return read_error(invalid_type(describe_value(v), "internally tagged enum " + std::string(TaggedDef<T>::name)));
    }

    // The value is parsed in full before it is decoded, because "kind" may stand anywhere in the
    // object. Errors found while decoding go through fix_position.
    static ReadResult<T> from_text(TextReader& r) {
        TRY_ASSIGN(v, r.parse_value());
        auto out = from_value(v);
        if (!out) return std::unexpected(r.fix_position(out.error()));
        return out;
    }

private:
    static ReadResult<std::size_t> tag_index(const Value& tag) {
        if (!tag.is_string()) return read_error(invalid_type(describe_value(tag), "variant identifier"));
        const auto& word = tag.get_ref<const std::string&>();
        for (std::size_t i = 0; i < std::size(words); ++i)
            if (words[i] == word) return i;
        return read_error(unknown_variant(word, words));
    }

    template <class Read, std::size_t I = 0>
    static ReadResult<T> read_variant(std::size_t index, Read read) {
        if constexpr (I < std::variant_size_v<Variant>) {
            if (index == I) {
                using Alt = std::variant_alternative_t<I, Variant>;
                ReadResult<Alt> alt = read(Form<Alt>{});
                if (!alt) return std::unexpected(alt.error());
                T out{};
                out.value.template emplace<I>(std::move(*alt));
                return out;
            }
            return read_variant<Read, I + 1>(index, read);
        } else {
            // Not reached with an index from tag_index, which stays below the word count that the
            // static_assert ties to the variant's size.
            return read_error("unreachable variant");
        }
    }
};

}  // namespace orvane_lib::records::json
