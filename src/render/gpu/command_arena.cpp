/*
 * Serves Vulkan's host allocation callbacks from reusable chunks. The callbacks recover the arena
 * from the user pointer and call its public methods, which take the mutex and pass to the private
 * ones that expect it held. Small requests advance through the current chunk and others go to the
 * heap; a header in front of the memory tells release which way to go back. A chunk rewinds only
 * when its live count reaches zero.
 */
#include "render/gpu/command_arena.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace render::gpu {

// In front of every allocation: where it came from and how large it is.
struct alignas(16) CommandArena::Header {
    Chunk* chunk = nullptr;      // none: from the heap
    std::uint32_t size = 0;
    std::uint32_t alignment = 0; // the heap block's, to free it
};

namespace {

constexpr std::size_t CHUNK_ALIGNMENT = 64;

std::size_t align_up(std::size_t value, std::size_t alignment)
{
    // Works for powers of two only: 20 aligned to 16 gives 35 with the low four bits cleared, 32.
    return (value + alignment - 1) & ~(alignment - 1);
}

void* VKAPI_PTR arena_allocate(void* user, std::size_t size, std::size_t alignment, VkSystemAllocationScope)
{
    return static_cast<CommandArena*>(user)->allocate(size, alignment);
}

void* VKAPI_PTR arena_reallocate(void* user, void* original, std::size_t size, std::size_t alignment,
                                 VkSystemAllocationScope)
{
    return static_cast<CommandArena*>(user)->reallocate(original, size, alignment);
}

void VKAPI_PTR arena_free(void* user, void* memory)
{
    static_cast<CommandArena*>(user)->release(memory);
}

} // namespace

CommandArena::CommandArena(std::size_t chunk_size) : chunk_size_(std::max(chunk_size, std::size_t{4096}))
{
    // The callbacks hold this object's address, so the arena must stay in place and outlive
    // whatever was created with them.
    callbacks_.pUserData = this;
    callbacks_.pfnAllocation = arena_allocate;
    callbacks_.pfnReallocation = arena_reallocate;
    callbacks_.pfnFree = arena_free;
}

CommandArena::~CommandArena()
{
    // Only chunks are listed here; heap allocations must have been released one by one before.
    for (const auto& chunk : chunks_)
        ::operator delete(chunk->bytes, std::align_val_t{CHUNK_ALIGNMENT});
}

void* CommandArena::allocate(std::size_t size, std::size_t alignment)
{
    const std::lock_guard lock(mutex_);
    return allocate_locked(size, alignment);
}

void* CommandArena::reallocate(void* original, std::size_t size, std::size_t alignment)
{
    const std::lock_guard lock(mutex_);
    // Vulkan's reallocation contract: a null original acts as an allocation, and a zero size as a
    // free.
    if (!original)
        return allocate_locked(size, alignment);
    if (size == 0) {
        release_locked(original);
        return nullptr;
    }
    // Always moves, even to shrink, since the old memory must stay intact if this fails.
    void* moved = allocate_locked(size, alignment);
    if (!moved)
        return nullptr; // the original stays as it was
    const auto* header = static_cast<const Header*>(original) - 1;
    std::memcpy(moved, original, std::min<std::size_t>(header->size, size));
    release_locked(original);
    return moved;
}

void CommandArena::release(void* memory)
{
    if (!memory)
        return;
    const std::lock_guard lock(mutex_);
    release_locked(memory);
}

std::size_t CommandArena::live_allocations() const
{
    const std::lock_guard lock(mutex_);
    return live_;
}

std::size_t CommandArena::chunk_count() const
{
    const std::lock_guard lock(mutex_);
    return chunks_.size();
}

void* CommandArena::allocate_locked(std::size_t size, std::size_t alignment)
{
    // Zero is no power of two, so it is refused too; the size limit comes from the header's 32-bit
    // field.
    if (!std::has_single_bit(alignment) || size > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    size = std::max<std::size_t>(size, 1);
    void* memory = nullptr;
    // Requests above an eighth of a chunk go to the heap. A 4096-byte chunk thus takes at most 512
    // bytes with header and alignment, which an empty chunk always has room for.
    if (alignment > CHUNK_ALIGNMENT || size + sizeof(Header) + alignment > chunk_size_ / 8) {
        memory = from_heap(size, alignment);
    } else {
        if (current_)
            memory = from_chunk(*current_, size, alignment);
        // The old chunk's unused tail is given up until the chunk empties. It still has live
        // allocations, as an empty one would have had room, so its last release will move it to
        // the spares.
        if (!memory)
            if (Chunk* next = next_chunk())
                memory = from_chunk(*next, size, alignment);
    }
    if (memory)
        ++live_;
    return memory;
}

void* CommandArena::from_chunk(Chunk& chunk, std::size_t size, std::size_t alignment)
{
    // Leaves room for the header, then aligns: with 100 bytes used and alignment 8, the memory
    // starts at 128 and its header at 112. Offsets align like addresses because chunks start on 64
    // bytes, the largest alignment accepted here.
    const std::size_t start = align_up(chunk.used + sizeof(Header), std::max(alignment, alignof(Header)));
    if (start + size > chunk_size_)
        return nullptr;
    std::byte* memory = chunk.bytes + start;
    new (memory - sizeof(Header)) Header{&chunk, static_cast<std::uint32_t>(size), 0};
    chunk.used = start + size;
    ++chunk.live;
    return memory;
}

void* CommandArena::from_heap(std::size_t size, std::size_t alignment)
{
    // The memory begins one whole lead into the block, which keeps it aligned and leaves the
    // header the lead's last bytes. For alignment 128 the header sits at 112.
    const std::size_t lead = std::max(alignment, sizeof(Header));
    auto* block = static_cast<std::byte*>(::operator new(lead + size, std::align_val_t{lead}, std::nothrow));
    if (!block)
        return nullptr;
    std::byte* memory = block + lead;
    new (memory - sizeof(Header)) Header{nullptr, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(lead)};
    return memory;
}

void CommandArena::release_locked(void* memory)
{
    auto* header = static_cast<Header*>(memory) - 1;
    --live_;
    Chunk* chunk = header->chunk;
    if (!chunk) {
        // Read before the delete, because the header lies inside the block being freed.
        const std::size_t lead = header->alignment;
        ::operator delete(static_cast<std::byte*>(memory) - lead, std::align_val_t{lead});
        return;
    }
    if (--chunk->live > 0)
        return;
    // Nothing in it is held any more: it starts over.
    chunk->used = 0;
    // The current chunk stays out of the spares, or it could be listed there while allocations
    // still come from it.
    if (chunk != current_)
        spare_.push_back(chunk);
}

// An emptied chunk, else a new one; it becomes the current chunk.
CommandArena::Chunk* CommandArena::next_chunk()
{
    if (!spare_.empty()) {
        current_ = spare_.back();
        spare_.pop_back();
        return current_;
    }
    auto* bytes = static_cast<std::byte*>(::operator new(chunk_size_, std::align_val_t{CHUNK_ALIGNMENT}, std::nothrow));
    if (!bytes)
        return nullptr;
    // Chunks are held by pointer, so the addresses kept in headers survive growth of the vector.
    current_ = chunks_.emplace_back(std::make_unique<Chunk>(Chunk{bytes, 0, 0})).get();
    return current_;
}

} // namespace render::gpu
