// The shared xorshift steps, checked against states worked out by hand.
#include "base/random.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// From 1, the left shift by 13 gives 8193, the right shift by 17 adds nothing, and the left shift
// by 5 gives 8193 ^ 262176 = 270369.
TEST(XorshiftStep, ThirtyTwoBitsShiftBy13Then17Then5)
{
    struct Case {
        const char* name;
        std::uint32_t state;
        std::uint32_t want;
    };
    const Case cases[] = {
        {"one", 1u, 270369u},
        {"the usual seed", 0x2545F491u, 0xE124B63Au},
        {"zero stays zero", 0u, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::random::xorshift32(c.state), c.want);
    }
}

// From 1 the states are 0x2001, 0x2041 and 0x40822041. Zero maps to itself in both widths, so a
// generator seeded with it would stay stuck.
TEST(XorshiftStep, SixtyFourBitsShiftBy13Then7Then17)
{
    struct Case {
        const char* name;
        std::uint64_t state;
        std::uint64_t want;
    };
    const Case cases[] = {
        {"one", 1u, 0x40822041u},
        {"the weapons' seed", 0x2545F4914F6CDD1Dull, 0x7F6C280BEAA8E3E7ull},
        {"zero stays zero", 0u, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::random::xorshift64(c.state), c.want);
    }
}

} // namespace
