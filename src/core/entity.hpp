#pragma once
// Entity ids: an index into the dense per-type stores plus a generation, so a stale id of a
// despawned entity never matches the entity that reuses its index.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <fmt/format.h>

namespace core {

struct Entity {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 1;

    // One 64-bit number: generation in the high half, index in the low half (logged as e.g. 4294967333).
    constexpr std::uint64_t to_bits() const { return (std::uint64_t{generation} << 32) | index; }
    static constexpr Entity from_bits(std::uint64_t bits)
    {
        return Entity{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
    }
    // An id that never names a live entity.
    static constexpr Entity placeholder() { return Entity{}; }

    friend constexpr bool operator==(Entity, Entity) = default;
    friend constexpr auto operator<=>(Entity a, Entity b) { return a.to_bits() <=> b.to_bits(); }
};

// Hands out entity ids and remembers which are alive. Freed indices are reused with a new generation.
class Entities {
public:
    // Reuses the most recently freed index when there is one (inline: spawning is mostly that). The
    // free list holds the whole id to hand out, so reuse reads one entry and only writes the word.
    Entity allocate()
    {
        if (free_.empty())
            return allocate_new();
        const std::uint64_t bits = free_.back();
        free_.pop_back();
        words_[static_cast<std::uint32_t>(bits)] = static_cast<std::uint32_t>(bits >> 32) | alive_bit;
        return Entity::from_bits(bits);
    }
    // Returns false when the entity was not alive.
    bool free(Entity entity)
    {
        if (!is_alive(entity))
            return false;
        free_alive(entity);
        return true;
    }
    // Frees an entity the caller knows to be alive.
    void free_alive(Entity entity)
    {
        // Generations start at 1 and stay non-zero when they wrap.
        const std::uint32_t generation = entity.generation == alive_bit - 1 ? 1 : entity.generation + 1;
        words_[entity.index] = generation;
        free_.push_back(Entity{entity.index, generation}.to_bits());
    }
    bool is_alive(Entity entity) const
    {
        return entity.generation < alive_bit && entity.index < words_.size() &&
               words_[entity.index] == (entity.generation | alive_bit);
    }
    // Every index handed out is alive or waiting in the free list.
    std::size_t count() const { return words_.size() - free_.size(); }
    // The ids freed since the free list held `mark` of them (as Entity::to_bits gives them, last
    // freed last), while nothing was handed out.
    std::span<const std::uint64_t> freed_since(std::size_t mark) const { return std::span(free_).subspan(mark); }
    std::size_t free_count() const { return free_.size(); }
    // Largest index ever handed out, plus one.
    std::size_t capacity() const { return words_.size(); }
    // The live entity at an index, if any.
    bool alive_at(std::uint32_t index) const { return index < words_.size() && (words_[index] & alive_bit) != 0; }
    Entity at(std::uint32_t index) const { return Entity{index, words_[index] & ~alive_bit}; }
    // Every live entity in index order.
    std::vector<Entity> all() const;

private:
    // One word per index: the current generation, with the top bit set while the entity lives.
    // Generations therefore run from 1 to 2^31 - 1 before they wrap.
    static constexpr std::uint32_t alive_bit = 0x8000'0000u;
    Entity allocate_new();

    std::vector<std::uint32_t> words_;
    // The freed indices with their next generation, as Entity::to_bits gives them, last freed last.
    std::vector<std::uint64_t> free_;
};

} // namespace core

template <>
struct std::hash<core::Entity> {
    std::size_t operator()(core::Entity e) const noexcept { return std::hash<std::uint64_t>{}(e.to_bits()); }
};

template <>
struct fmt::formatter<core::Entity> : fmt::formatter<std::uint64_t> {
    auto format(core::Entity e, fmt::format_context& ctx) const
    {
        return fmt::formatter<std::uint64_t>::format(e.to_bits(), ctx);
    }
};
