// Sub-allocation of host-visible buffers: first fit, reuse and coalescing.
#include "render/gpu/arena.hpp"
#include "support/devices.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace render::gpu {
namespace {

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto created = create_device({});
        if (!created)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device: " << created.error().message);
        device = *created;
        arena.init(device, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 256, 4096);
    }
    void TearDown() override
    {
        arena.destroy();
        destroy_device(device);
    }
    Device device;
    BufferArena arena;
};

TEST_F(ArenaTest, SlicesAreAlignedReusedAndCoalesced)
{
    const Slice a = *arena.allocate(100);
    const Slice b = *arena.allocate(300);
    const Slice c = *arena.allocate(256);
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(b.offset, 256u); // rounded up to the alignment
    EXPECT_EQ(c.offset, 768u);
    EXPECT_EQ(arena.block_count(), 1u);

    arena.release(b);
    EXPECT_EQ(arena.allocate(512)->offset, 256u); // the hole is reused
    arena.release(Slice{b.buffer, 256, 512, nullptr, 0});
    arena.release(a);
    arena.release(c);
    // Everything free again and merged: the whole block fits at offset 0.
    const Slice whole = *arena.allocate(4096);
    EXPECT_EQ(whole.offset, 0u);
    EXPECT_EQ(arena.block_count(), 1u);
}

TEST_F(ArenaTest, FullBlocksAndLargeRequestsGetNewBlocks)
{
    std::vector<Slice> slices;
    for (int i = 0; i < 17; ++i)
        slices.push_back(*arena.allocate(256));
    EXPECT_EQ(arena.block_count(), 2u);
    EXPECT_EQ(slices.back().block, 1u);
    const Slice big = *arena.allocate(10000);
    EXPECT_EQ(big.size, 10240u);
    EXPECT_EQ(arena.block_count(), 3u);
    // Writes land in mapped memory at the slice.
    std::memset(big.mapped, 0xab, big.size);
    EXPECT_EQ(big.mapped[big.size - 1], 0xab);
}

} // namespace
} // namespace render::gpu
