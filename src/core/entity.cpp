/*
 * Appends a fresh index when no freed one waits, and scans for live ids.
 */
#include "core/entity.hpp"

namespace core {

Entity Entities::allocate_new()
{
    // Generation 1 with the alive bit set: 0x80000001.
    words_.push_back(1 | alive_bit);
    return Entity{static_cast<std::uint32_t>(words_.size() - 1), 1};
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
