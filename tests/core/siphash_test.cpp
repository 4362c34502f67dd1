// SipHash against its designers' published SipHash-2-4 vectors: key 00..0f,
// message 00..(n-1).
#include "core/siphash.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace core {
namespace {

// Byte i holds i modulo 256, so the pattern would repeat beyond 256 bytes.
std::vector<std::uint8_t> counting(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(SipHash, MatchesThePublishedTwoFourVectors)
{
    SipKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    struct Case {
        std::size_t length;
        std::uint64_t want;
    };
    // Lengths 0 to 3 never fill an 8-byte word; 15 gives one full word and the longest possible
    // tail, 7 bytes.
    const Case cases[] = {
        {0, 0x726fdb47dd0e0e31ull},  {1, 0x74f839c593dc67fdull}, {2, 0x0d6c8009d9a94f5aull},
        {3, 0x85676696d7fb7e2dull},  {15, 0xa129ca6149be45e5ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(siphash(2, 4, key, counting(c.length)), c.want);
    }
}

TEST(SipHash, OneThreeWithTheZeroKeyDiffersByInput)
{
    // Both inputs share their first nine bytes, so the hashes can differ only through the extra
    // byte and the length.
    const std::vector<std::uint8_t> a = counting(9), b = counting(10);
    EXPECT_EQ(siphash13(a), siphash(1, 3, SipKey{}, a));
    EXPECT_NE(siphash13(a), siphash13(b));
    // Same key and message, so only the round counts differ.
    EXPECT_NE(siphash13(a), siphash(2, 4, SipKey{}, a));
}

} // namespace
} // namespace core
