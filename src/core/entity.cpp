#include "core/entity.hpp"

namespace core {

Entity Entities::allocate_new()
{
    words_.push_back(1 | alive_bit);
    return Entity{static_cast<std::uint32_t>(words_.size() - 1), 1};
}

bool Entities::free(Entity entity)
{
    if (!is_alive(entity))
        return false;
    // Generations start at 1 and stay non-zero when they wrap.
    const std::uint32_t generation = entity.generation == alive_bit - 1 ? 1 : entity.generation + 1;
    words_[entity.index] = generation;
    free_.push_back(Entity{entity.index, generation}.to_bits());
    return true;
}

std::vector<Entity> Entities::all() const
{
    std::vector<Entity> out;
    out.reserve(count());
    for (std::uint32_t i = 0; i < words_.size(); ++i)
        if (alive_at(i))
            out.push_back(at(i));
    return out;
}

} // namespace core
