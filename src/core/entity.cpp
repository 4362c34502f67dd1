#include "core/entity.hpp"

namespace core {

Entity Entities::allocate()
{
    ++alive_count_;
    if (!free_.empty()) {
        const std::uint32_t index = free_.back();
        free_.pop_back();
        slots_[index].alive = true;
        return Entity{index, slots_[index].generation};
    }
    slots_.push_back(Slot{1, true});
    return Entity{static_cast<std::uint32_t>(slots_.size() - 1), 1};
}

bool Entities::free(Entity entity)
{
    if (!is_alive(entity))
        return false;
    Slot& slot = slots_[entity.index];
    slot.alive = false;
    // Generations start at 1 and stay non-zero when they wrap.
    slot.generation = slot.generation == UINT32_MAX ? 1 : slot.generation + 1;
    free_.push_back(entity.index);
    --alive_count_;
    return true;
}

std::vector<Entity> Entities::all() const
{
    std::vector<Entity> out;
    out.reserve(alive_count_);
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].alive)
            out.push_back(Entity{i, slots_[i].generation});
    return out;
}

} // namespace core
