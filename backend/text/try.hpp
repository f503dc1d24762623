// The early return of the back end: a failed std::expected hands its error to the caller.
//
//   TRY(stmt.bind(1, id));                  // an expected<void, E>, or a value that is not needed
//   TRY_ASSIGN(rows, load_rows(c));         // declares `rows` holding the value
//
// The caller's error type may differ from the step's: the error goes through `error_into`, the
// one place where an error becomes another. A std::string result takes the error's text, an Error
// result the error with its kind and code, a result of the same type the error itself; a source
// type plugs in by a `to_error` beside it (backend/text/error.hpp). So a handler that answers a
// string can TRY a repository's DatabaseError or a file step's std::error_code directly, and the
// text is the same as the one its layer writes.
//
// The declared variable may go unused: a handler reads and checks every argument of its command,
// also one whose value only has to be valid.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "backend/text/error.hpp"

namespace orvane_lib {

// `source` as the error of a result whose error type is Target.
template <class Target, class Source>
Target error_into(Source&& source) {
    using S = std::remove_cvref_t<Source>;
    if constexpr (std::is_same_v<S, Target>) {
        return std::forward<Source>(source);
    } else if constexpr (std::is_same_v<Target, std::string>) {
        return to_error(std::forward<Source>(source)).text;
    } else {
        static_assert(std::is_same_v<Target, Error>, "an error converts only into itself, Error or std::string");
        return to_error(std::forward<Source>(source));
    }
}

namespace try_detail {

// What TRY returns: becomes any std::expected<T, G> whose G the error converts into.
template <class E>
struct Propagated {
    E error;
    template <class T, class G>
    operator std::expected<T, G>() && {
        return std::unexpected(error_into<G>(std::move(error)));
    }
};

template <class E>
Propagated<std::remove_cvref_t<E>> propagate(E&& error) {
    return {std::forward<E>(error)};
}

}  // namespace try_detail
}  // namespace orvane_lib

#define TRY(expr)                                                                       \
    do {                                                                                \
        if (auto try_result_ = (expr); !try_result_)                                    \
            return ::orvane_lib::try_detail::propagate(std::move(try_result_).error()); \
    } while (0)

#define TRY_ASSIGN(var, expr) TRY_ASSIGN_IMPL_(var, expr, TRY_CONCAT_(try_result_, __LINE__))

#define TRY_CONCAT_INNER_(a, b) a##b
#define TRY_CONCAT_(a, b) TRY_CONCAT_INNER_(a, b)
#define TRY_ASSIGN_IMPL_(var, expr, tmp)                                          \
    auto tmp = (expr);                                                            \
    if (!tmp) return ::orvane_lib::try_detail::propagate(std::move(tmp).error()); \
    [[maybe_unused]] auto var = std::move(*tmp)
