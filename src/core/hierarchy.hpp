#pragma once
// Parent/child links and names. Links are kept on both sides by World::set_parent and
// World::despawn (which takes the whole subtree and unlinks from the parent); don't insert
// `Parent` or `Children` by hand.
#include <string>
#include <vector>

#include "core/world.hpp"

namespace core {

struct Parent {
    Entity entity;
    friend bool operator==(const Parent&, const Parent&) = default;
};

struct Children {
    std::vector<Entity> list;
    friend bool operator==(const Children&, const Children&) = default;
};

struct Name {
    std::string value;
    friend bool operator==(const Name&, const Name&) = default;
};

// The chain of parents of an entity, nearest first. The walk stops at an entity without parent
// and at a parent that is no longer alive.
std::vector<Entity> ancestors(const World& world, Entity entity);

// Whether the entity or one of its living ancestors carries component C.
template <class C>
bool self_or_ancestor_has(const World& world, Entity entity)
{
    if (world.has<C>(entity))
        return true;
    for (Entity a : ancestors(world, entity))
        if (world.has<C>(a))
            return true;
    return false;
}

// Every living descendant, depth first, in child order.
std::vector<Entity> descendants(const World& world, Entity entity);

} // namespace core
