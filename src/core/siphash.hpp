#pragma once
// SipHash-c-d with a 64-bit result: a keyed hash of bytes, with c compression
// rounds per 8-byte word and d finalisation rounds.
#include <array>
#include <cstdint>
#include <span>

namespace core {

using SipKey = std::array<std::uint8_t, 16>;

std::uint64_t siphash(int c_rounds, int d_rounds, const SipKey& key, std::span<const std::uint8_t> bytes);

// SipHash-1-3 with the all-zero key: the program's fast hash of short keys.
inline std::uint64_t siphash13(std::span<const std::uint8_t> bytes)
{
    return siphash(1, 3, SipKey{}, bytes);
}

} // namespace core
