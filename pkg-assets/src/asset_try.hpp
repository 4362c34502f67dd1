#pragma once
// Early return of the error of a std::expected, for the long field-by-field
// readers: ASSET_TRY_ASSIGN(const float weight, reader::read_f32(r));
#include <expected>
#include <utility>

#define ASSET_TRY_CONCAT_(a, b) a##b
#define ASSET_TRY_NAME_(line) ASSET_TRY_CONCAT_(asset_try_result_, line)

#define ASSET_TRY_ASSIGN(lhs, expr)                                                                                   \
    auto ASSET_TRY_NAME_(__LINE__) = (expr);                                                                          \
    if (!ASSET_TRY_NAME_(__LINE__))                                                                                   \
        return std::unexpected(std::move(ASSET_TRY_NAME_(__LINE__)).error());                                         \
    lhs = std::move(*ASSET_TRY_NAME_(__LINE__))

// Evaluates a result and returns its error, dropping any value.
#define ASSET_TRY(expr)                                                                                               \
    do {                                                                                                              \
        auto asset_try_result_ = (expr);                                                                              \
        if (!asset_try_result_)                                                                                       \
            return std::unexpected(std::move(asset_try_result_).error());                                             \
    } while (false)
