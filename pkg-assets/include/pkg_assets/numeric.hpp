#pragma once
// Number conversions that are defined for every input. A plain cast of an
// out-of-range float to an integer is undefined behaviour in C++.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace pkg_assets {

// Float to integer, truncating toward zero; NaN gives 0, values beyond the
// target's range give its minimum or maximum.
template <std::integral Int, std::floating_point Float>
constexpr Int saturating_cast(Float value) noexcept
{
    if (std::isnan(value))
        return 0;
    constexpr Float low = static_cast<Float>(std::numeric_limits<Int>::min());
    // The maximum as a float may round up past the range, so compare with >=.
    constexpr Float high = static_cast<Float>(std::numeric_limits<Int>::max());
    if (value <= low)
        return std::numeric_limits<Int>::min();
    if (value >= high)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// Integer to a narrower or differently signed integer, clamped to its range.
template <std::integral To, std::integral From>
constexpr To saturating_cast(From value) noexcept
{
    if (std::cmp_less(value, std::numeric_limits<To>::min()))
        return std::numeric_limits<To>::min();
    if (std::cmp_greater(value, std::numeric_limits<To>::max()))
        return std::numeric_limits<To>::max();
    return static_cast<To>(value);
}

} // namespace pkg_assets
