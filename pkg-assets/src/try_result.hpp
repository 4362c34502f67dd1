#pragma once
// Early return of a failed reader::Result, for readers that read many fields in
// a row. Private to the level decoders' sources.
#include <expected>

// Declares `var` from the value of `expr`, or returns its error.
#define PKG_TRY(var, expr)                            \
    auto var##_result = (expr);                       \
    if (!var##_result)                                \
        return std::unexpected(var##_result.error()); \
    auto var = std::move(*var##_result)

// Returns the error of a Result<void> or of a result whose value is not needed.
#define PKG_TRY_VOID(expr)                               \
    if (auto try_void_result = (expr); !try_void_result) \
    return std::unexpected(try_void_result.error())
