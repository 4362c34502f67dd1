#pragma once
// The xorshift step of every small random generator: each owner keeps its own
// state, seeds it and maps the values to its draws.
#include <cstdint>

namespace base::random {

// One xorshift32 step (shifts 13, 17, 5); the result is also the next state.
// A zero state stays zero: owners seed theirs before the first step.
constexpr std::uint32_t xorshift32(std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// One xorshift64 step (shifts 13, 7, 17); the result is also the next state.
constexpr std::uint64_t xorshift64(std::uint64_t x)
{
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

} // namespace base::random
