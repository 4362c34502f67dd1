#pragma once
// Deferred changes to the world. Queued commands are applied in order at the end of every schedule
// run, between the members of a chained group, before an exclusive system and after each observer.
// A spawned entity's id is valid at once; its components arrive when the commands are applied.
// Commands aimed at an entity that is gone by then are skipped.
#include <utility>

#include "core/hierarchy.hpp"
#include "core/world.hpp"

namespace core {

class EntityCommands {
public:
    EntityCommands(World& world, Entity entity) : world_(&world), entity_(entity) {}
    Entity id() const { return entity_; }

    template <class... C>
    EntityCommands& insert(C... components)
    {
        world_->push_command([e = entity_, ... c = std::move(components)](World& w) mutable {
            (w.insert(e, std::move(c)), ...);
        });
        return *this;
    }
    template <class C>
    EntityCommands& remove()
    {
        world_->push_command([e = entity_](World& w) { w.remove<C>(e); });
        return *this;
    }
    // Despawns the entity with its descendants.
    EntityCommands& despawn()
    {
        world_->push_command([e = entity_](World& w) { w.despawn(e); });
        return *this;
    }
    EntityCommands& set_parent(Entity parent)
    {
        world_->push_command([e = entity_, parent](World& w) { w.set_parent(e, parent); });
        return *this;
    }
    EntityCommands& add_child(Entity child)
    {
        world_->push_command([e = entity_, child](World& w) { w.set_parent(child, e); });
        return *this;
    }
    // Attaches an observer (a system whose first parameter is Trigger<E>) to this entity.
    template <class F>
    EntityCommands& observe(F observer)
    {
        world_->push_command([e = entity_, f = std::move(observer)](World& w) mutable { observe_entity(w, e, std::move(f)); });
        return *this;
    }

private:
    World* world_;
    Entity entity_;
};

class Commands {
public:
    explicit Commands(World& world) : world_(&world) {}

    template <class... C>
    EntityCommands spawn(C... components)
    {
        EntityCommands entity(*world_, world_->spawn_empty());
        if constexpr (sizeof...(C) > 0)
            entity.insert(std::move(components)...);
        return entity;
    }
    EntityCommands entity(Entity e) { return EntityCommands(*world_, e); }

    template <class T>
    void insert_resource(T value)
    {
        world_->push_command([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    }
    template <class T>
    void init_resource()
    {
        world_->push_command([](World& w) { w.init_resource<T>(); });
    }
    template <class T>
    void remove_resource()
    {
        world_->push_command([](World& w) { w.remove_resource<T>(); });
    }
    template <class E>
    void trigger(E event)
    {
        world_->push_command([ev = std::move(event)](World& w) mutable { w.trigger(std::move(ev)); });
    }
    template <class E>
    void trigger_targets(E event, Entity target)
    {
        world_->push_command([ev = std::move(event), target](World& w) mutable { w.trigger_targets(std::move(ev), target); });
    }
    // A global observer (a system whose first parameter is Trigger<E>).
    template <class F>
    void add_observer(F observer)
    {
        world_->push_command([f = std::move(observer)](World& w) mutable { observe_global(w, std::move(f)); });
    }
    // Any other deferred change.
    void queue(Command command) { world_->push_command(std::move(command)); }

private:
    World* world_;
};

} // namespace core
