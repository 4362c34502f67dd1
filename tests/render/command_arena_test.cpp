// A command pool's host memory: aligned pieces from chunks, chunks used again
// only once all they hold is freed, and a real pool recording and resetting
// through it.
#include "render/gpu/command_arena.hpp"
#include "render/gpu/device.hpp"
#include "support/devices.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace render::gpu {
namespace {

constexpr std::size_t CHUNK = 4096;

bool aligned(const void* p, std::size_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// `count` commands' copies made, then all freed, as a pool's reset does.
void frame_of_commands(CommandArena& arena, int count)
{
    std::vector<void*> commands;
    for (int i = 0; i < count; ++i)
        commands.push_back(arena.allocate(144, 8));
    for (void* p : commands)
        arena.release(p);
}

TEST(CommandArena, GivesAlignedPiecesFromChunksAndTheHeap)
{
    CommandArena arena(CHUNK);
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t alignment;
    };
    const Case cases[] = {
        {"small, byte alignment", 3, 1},    {"a command's size", 144, 8}, {"cache-line alignment", 40, 64},
        {"over-aligned: the heap", 40, 256}, {"large: the heap", CHUNK, 8}, {"empty", 0, 8},
    };
    std::vector<void*> held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* p = arena.allocate(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p, c.alignment));
        std::memset(p, 0xab, c.size);
        held.push_back(p);
    }
    EXPECT_EQ(arena.live_allocations(), std::size(cases));
    EXPECT_EQ(arena.allocate(8, 3), nullptr); // not a power of two
    for (void* p : held)
        arena.release(p);
    arena.release(nullptr);
    EXPECT_EQ(arena.live_allocations(), 0u);
}

TEST(CommandArena, ReallocationKeepsTheBytes)
{
    CommandArena arena(CHUNK);
    auto* p = static_cast<std::uint8_t*>(arena.reallocate(nullptr, 16, 8)); // none yet: an allocation
    ASSERT_NE(p, nullptr);
    for (std::uint8_t i = 0; i < 16; ++i)
        p[i] = i;
    auto* grown = static_cast<std::uint8_t*>(arena.reallocate(p, 2 * CHUNK, 8)); // into the heap
    ASSERT_NE(grown, nullptr);
    for (std::uint8_t i = 0; i < 16; ++i)
        EXPECT_EQ(grown[i], i);
    auto* shrunk = static_cast<std::uint8_t*>(arena.reallocate(grown, 4, 8)); // back into a chunk
    ASSERT_NE(shrunk, nullptr);
    for (std::uint8_t i = 0; i < 4; ++i)
        EXPECT_EQ(shrunk[i], i);
    EXPECT_EQ(arena.live_allocations(), 1u);
    EXPECT_EQ(arena.reallocate(shrunk, 0, 8), nullptr); // size zero frees
    EXPECT_EQ(arena.live_allocations(), 0u);
}

TEST(CommandArena, AChunkIsUsedAgainOnlyOnceEverythingInItIsFreed)
{
    CommandArena arena(CHUNK);
    // Fill about two chunks, as a frame's commands would.
    std::vector<void*> frame;
    for (int i = 0; i < 40; ++i)
        frame.push_back(arena.allocate(144, 8));
    ASSERT_EQ(arena.chunk_count(), 2u);
    // One piece of the first chunk outlives the reset: its bytes must stay.
    void* kept = frame.front();
    std::memset(kept, 0x5a, 144);
    for (std::size_t i = 1; i < frame.size(); ++i)
        arena.release(frame[i]);

    // The next frames fill the second chunk again and need a third, never
    // the first while it holds that piece.
    for (int round = 0; round < 3; ++round)
        frame_of_commands(arena, 40);
    const std::vector<std::uint8_t> expected(144, 0x5a);
    EXPECT_EQ(std::memcmp(kept, expected.data(), expected.size()), 0);
    EXPECT_EQ(arena.chunk_count(), 3u);

    // With it freed too, the frames run within the chunks there are.
    arena.release(kept);
    for (int round = 0; round < 3; ++round)
        frame_of_commands(arena, 60);
    EXPECT_EQ(arena.chunk_count(), 3u);
    EXPECT_EQ(arena.live_allocations(), 0u);
}

// The driver's allocations for a pool's recorded commands all come back at
// the pool's reset, and after the first frames (the pool's own objects hold
// on to the first chunk) each frame runs within the chunks there are.
TEST(CommandArena, AFramePoolRecordsAndResetsThroughIt)
{
    auto created = create_device({});
    if (!created)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device: " << created.error().message);
    Device device = *created;
    {
        CommandArena arena;
        VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        info.queueFamilyIndex = device.queue_family;
        VkCommandPool pool = VK_NULL_HANDLE;
        ASSERT_EQ(vkCreateCommandPool(device.device, &info, arena.callbacks(), &pool), VK_SUCCESS);
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        ASSERT_EQ(vkAllocateCommandBuffers(device.device, &alloc, &cmd), VK_SUCCESS);
        const std::size_t idle = arena.live_allocations();
        std::size_t chunks = 0;
        for (int frame = 0; frame < 4; ++frame) {
            VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
            begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
            ASSERT_EQ(vkBeginCommandBuffer(cmd, &begin), VK_SUCCESS);
            for (int i = 0; i < 2000; ++i) {
                const VkRect2D scissor{{i % 64, 0}, {16, 16}};
                vkCmdSetScissor(cmd, 0, 1, &scissor);
            }
            ASSERT_EQ(vkEndCommandBuffer(cmd), VK_SUCCESS);
            EXPECT_GT(arena.live_allocations(), idle);
            ASSERT_EQ(vkResetCommandPool(device.device, pool, 0), VK_SUCCESS);
            EXPECT_EQ(arena.live_allocations(), idle);
            if (frame == 1)
                chunks = arena.chunk_count();
            if (frame > 1) {
                EXPECT_EQ(arena.chunk_count(), chunks);
            }
        }
        vkDestroyCommandPool(device.device, pool, arena.callbacks());
        EXPECT_EQ(arena.live_allocations(), 0u);
    }
    destroy_device(device);
}

} // namespace
} // namespace render::gpu
