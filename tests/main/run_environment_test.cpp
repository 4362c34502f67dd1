// The environment variables that make a run repeatable: BH_FIXED_STEP and BH_SEED.
#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace havenrun {
namespace {

// The whole text must be a whole number: " 30" with its blank and "30.5" give no rate instead of
// being trimmed or rounded. An unset variable arrives as nullptr and counts the same as an empty
// one.
TEST(RunEnvironment, TheFixedStepIsAWholeRateUpToAThousand)
{
    struct Case {
        const char* text;
        std::optional<double> hz;
    };
    const Case cases[] = {
        {nullptr, std::nullopt}, {"", std::nullopt},  {"30", 30.0},        {"+60", 60.0},
        {"1000", 1000.0},        {"1001", std::nullopt}, {"0", std::nullopt}, {"-30", std::nullopt},
        {"30.5", std::nullopt},  {" 30", std::nullopt}, {"thirty", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixed_step_of(c.text), c.hz) << (c.text ? c.text : "(unset)");
}

TEST(RunEnvironment, TheSeedIsAnyThirtyTwoBitNumber)
{
    EXPECT_EQ(seed_of(nullptr), std::nullopt);
    EXPECT_EQ(seed_of("0"), 0u);
    EXPECT_EQ(seed_of("4294967295"), 4294967295u);
    // 4294967295 is the largest 32-bit value; one more gives no seed instead of wrapping round to
    // 0.
    EXPECT_EQ(seed_of("4294967296"), std::nullopt);
    EXPECT_EQ(seed_of("-1"), std::nullopt);
    EXPECT_EQ(seed_of("x1"), std::nullopt);
}

} // namespace
} // namespace havenrun
