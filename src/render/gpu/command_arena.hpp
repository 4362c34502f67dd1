#pragma once
// Host memory for one command pool. The software driver copies every
// recorded command into an allocation of the pool's own and frees them all
// at the pool's reset: through malloc that is a few thousand mallocs a frame
// on the recording thread and as many frees on the thread that resets. Here
// they come from chunks in turn, each allocation counted against its chunk;
// a chunk is used again from its start once everything in it was freed, so
// nothing still held is ever overwritten, whatever the driver keeps past a
// reset. Requests too large or too aligned for a chunk go to the heap.
// Internal to the GPU layer.
#include <vulkan/vulkan.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace render::gpu {

class CommandArena {
public:
    CommandArena() : CommandArena(std::size_t{256} << 10) {}
    explicit CommandArena(std::size_t chunk_size);
    ~CommandArena();
    CommandArena(const CommandArena&) = delete;
    CommandArena& operator=(const CommandArena&) = delete;

    // For the pool's creation and destruction; they point at this arena.
    const VkAllocationCallbacks* callbacks() const { return &callbacks_; }

    void* allocate(std::size_t size, std::size_t alignment);
    void* reallocate(void* original, std::size_t size, std::size_t alignment);
    void release(void* memory);

    std::size_t live_allocations() const;
    std::size_t chunk_count() const;

private:
    struct Chunk {
        std::byte* bytes = nullptr;
        std::size_t used = 0;
        std::size_t live = 0;
    };
    struct Header;
    void* allocate_locked(std::size_t size, std::size_t alignment);
    void* from_chunk(Chunk& chunk, std::size_t size, std::size_t alignment);
    void* from_heap(std::size_t size, std::size_t alignment);
    void release_locked(void* memory);
    Chunk* next_chunk();

    const std::size_t chunk_size_;
    VkAllocationCallbacks callbacks_{};
    mutable std::mutex mutex_; // the pool's buffers may be freed on another thread
    std::vector<std::unique_ptr<Chunk>> chunks_;
    Chunk* current_ = nullptr;
    std::vector<Chunk*> spare_; // emptied chunks, ready from their start
    std::size_t live_ = 0;
};

} // namespace render::gpu
