/*
 * Hashes bytes under a 16-byte key by seeding four 64-bit words from the key, folding the input in
 * as little-endian words, then mixing and xoring the four into one.
 */
#include "core/siphash.hpp"

#include <bit>

namespace core {
namespace {

// Takes n up to 8; with n 0 it reads nothing and gives 0. Building from single bytes makes
// alignment and host byte order irrelevant.
std::uint64_t read_le(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t word, int rounds)
    {
        v3 ^= word;
        for (int i = 0; i < rounds; ++i)
            round();
        v0 ^= word;
    }
};

} // namespace

std::uint64_t siphash(int c_rounds, int d_rounds, const SipKey& key, std::span<const std::uint8_t> bytes)
{
    const std::uint64_t k0 = read_le(key.data(), 8);
    const std::uint64_t k1 = read_le(key.data() + 8, 8);
    State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
            k1 ^ 0x7465646279746573ull};
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8)
        s.compress(read_le(bytes.data() + at, 8), c_rounds);
    // At most 7 bytes remain, leaving the top byte for the length modulo 256: of 11 bytes, the
    // last three fill the low 24 bits and 11 goes on top.
    const std::uint64_t last = read_le(bytes.data() + whole, bytes.size() - whole) |
                               (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56);
    s.compress(last, c_rounds);
    s.v2 ^= 0xff;
    for (int i = 0; i < d_rounds; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace core
