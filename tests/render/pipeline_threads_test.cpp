// How many build pipelines at once on a software device: what the cores allow,
// fewer under an address-space limit, never no thread at all to build with.
#include "render/gpu/prebuild.hpp"

#include <gtest/gtest.h>

namespace render::gpu {
namespace {

constexpr std::uint64_t GB = std::uint64_t{1} << 30;

TEST(PipelineThreads, FewerUnderAnAddressSpaceLimit)
{
    struct Case {
        const char* name;
        unsigned cores;
        std::optional<std::uint64_t> limit;
        PipelineThreads want;
    };
    const Case cases[] = {
        {"sixteen cores, no limit", 16, std::nullopt, {4, 4}},
        {"four cores, no limit", 4, std::nullopt, {1, 1}},
        {"two cores, no limit", 2, std::nullopt, {0, 1}},
        {"sixteen cores under 8 GB", 16, 8 * GB, {4, 4}},
        {"sixteen cores under 2.5 GB", 16, 2'560'000'000, {1, 3}},
        {"sixteen cores under 2 GB", 16, 2 * GB, {0, 1}},
        {"sixteen cores under 1 GB", 16, 1 * GB, {0, 1}},
        {"four cores under 2.5 GB", 4, 2'560'000'000, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PipelineThreads got = pipeline_threads_for(c.cores, c.limit);
        EXPECT_EQ(got.helpers, c.want.helpers);
        EXPECT_EQ(got.build_threads, c.want.build_threads);
    }
}

TEST(PipelineThreads, HelpersOnlyForWorkWorthThem)
{
    EXPECT_EQ(prebuild_helpers(20, 10, 4), 4u);
    EXPECT_EQ(prebuild_helpers(20, 3, 4), 2u);
    EXPECT_EQ(prebuild_helpers(20, 10, 1), 1u);
    EXPECT_EQ(prebuild_helpers(20, 10, 0), 0u);
    EXPECT_EQ(prebuild_helpers(7, 10, 4), 0u);
    EXPECT_EQ(prebuild_helpers(20, 1, 4), 0u);
}

} // namespace
} // namespace render::gpu
