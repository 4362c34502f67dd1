#include "core/hierarchy.hpp"

namespace core {

std::vector<Entity> ancestors(const World& world, Entity entity)
{
    std::vector<Entity> chain;
    const Parent* parent = world.get<Parent>(entity);
    // Bounded by the entity count, so a corrupted link can never loop forever.
    while (parent && world.is_alive(parent->entity) && chain.size() <= world.entity_count()) {
        chain.push_back(parent->entity);
        parent = world.get<Parent>(parent->entity);
    }
    return chain;
}

std::vector<Entity> descendants(const World& world, Entity entity)
{
    std::vector<Entity> out;
    std::vector<Entity> stack;
    const auto push_children = [&](Entity e) {
        if (const Children* children = world.get<Children>(e))
            for (auto it = children->list.rbegin(); it != children->list.rend(); ++it)
                if (world.is_alive(*it))
                    stack.push_back(*it);
    };
    push_children(entity);
    // Bounded by the entity count, so a corrupted link can never loop forever.
    while (!stack.empty() && out.size() < world.entity_count()) {
        const Entity e = stack.back();
        stack.pop_back();
        out.push_back(e);
        push_children(e);
    }
    return out;
}

} // namespace core
