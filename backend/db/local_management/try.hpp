// Early return on the error of an expected value, for the repository code where nearly every
// step can fail with the binding's error.
#pragma once

#include <expected>
#include <utility>

#include "backend/db/connection.hpp"

#define REPO_TRY(expr)                                                  \
    do {                                                                \
        if (auto repo_try_result = (expr); !repo_try_result)            \
            return std::unexpected(std::move(repo_try_result.error())); \
    } while (0)

#define REPO_TRY_CONCAT_INNER(a, b) a##b
#define REPO_TRY_CONCAT(a, b) REPO_TRY_CONCAT_INNER(a, b)

// Declares `var` holding the value of `expr`, or returns its error.
#define REPO_TRY_ASSIGN(var, expr) REPO_TRY_ASSIGN_IMPL(var, expr, REPO_TRY_CONCAT(repo_try_, __LINE__))
#define REPO_TRY_ASSIGN_IMPL(var, expr, tmp)                  \
    auto tmp = (expr);                                        \
    if (!tmp) return std::unexpected(std::move(tmp.error())); \
    auto var = std::move(*tmp)

namespace orvane_lib::db {

// Reads column `column` of the current row into `out`.
template <class T>
DbResult<void> read_into(const Statement& row, int column, T& out) {
    auto value = row.get<T>(column);
    if (!value) return std::unexpected(std::move(value.error()));
    out = std::move(*value);
    return {};
}

}  // namespace orvane_lib::db
