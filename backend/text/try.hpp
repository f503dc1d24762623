// The one early return of the back end: a failed std::expected hands its error to the caller,
// whose own result type takes it (as std::unexpected) whatever the success types are.
//
//   TRY(stmt.bind(1, id));                  // an expected<void, E>, or a value that is not needed
//   TRY_ASSIGN(rows, load_rows(c));         // declares `rows` holding the value
//
// The declared variable may go unused: a handler reads and checks every argument of its command,
// also one whose value only has to be valid.
#pragma once

#include <expected>
#include <utility>

#define TRY(expr)                                                                                            \
    do {                                                                                                     \
        if (auto try_result_ = (expr); !try_result_) return std::unexpected(std::move(try_result_).error()); \
    } while (0)

#define TRY_ASSIGN(var, expr) TRY_ASSIGN_IMPL_(var, expr, TRY_CONCAT_(try_result_, __LINE__))

#define TRY_CONCAT_INNER_(a, b) a##b
#define TRY_CONCAT_(a, b) TRY_CONCAT_INNER_(a, b)
#define TRY_ASSIGN_IMPL_(var, expr, tmp)                      \
    auto tmp = (expr);                                        \
    if (!tmp) return std::unexpected(std::move(tmp).error()); \
    [[maybe_unused]] auto var = std::move(*tmp)
