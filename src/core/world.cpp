#include "core/world.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/hierarchy.hpp"
#include "core/schedule.hpp"

namespace core {

void fatal(std::string_view message)
{
    std::fprintf(stderr, "havenrun: fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    // Every open stream, so the lines a log buffers for its frame's end are kept.
    std::fflush(nullptr);
    std::abort();
}

void warn(std::string_view message)
{
    std::fprintf(stderr, "havenrun: warning: %.*s\n", static_cast<int>(message.size()), message.data());
}

std::size_t detail::next_type_id()
{
    static std::atomic<std::size_t> next{0};
    return next++;
}

World::World()
    : schedules_(std::make_unique<Schedules>()), parent_type_(type_id<Parent>()), children_type_(type_id<Children>())
{
}

World::~World() { clear_all(); }

void World::missing_resource(std::string_view name)
{
    fatal(std::string("resource does not exist: ") + std::string(name));
}

void World::despawn_tree(Entity entity)
{
    settle_despawns();
    remove_parent(entity);
    if (has<Children>(entity)) {
        const std::vector<Entity> subtree = descendants(*this, entity);
        // A child listed twice (a corrupted link) is gone by its second turn.
        for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
            if (is_alive(*it))
                despawn_one(*it);
    }
    despawn_one(entity);
    // Their components went with them.
    settled_frees_ = entities_.free_count();
}

void World::despawn_one(Entity entity)
{
    const std::uint32_t index = entity.index;
    for (const auto& s : storages_) {
        if (!s)
            continue;
        const std::uint32_t d = s->dense_of(index);
        if (d != absent_position)
            s->erase_at(d, index);
    }
    forget_observers_of(entity);
    entities_.free_alive(entity);
}

void World::forget_attached_observers(Entity entity)
{
    for (auto& [type, slots] : observers_)
        entity_observers_ -= std::erase_if(slots, [&](const ObserverSlot& slot) { return slot.target == entity; });
}

std::size_t World::despawn_many(std::span<const Entity> entities)
{
    // Entities in no hierarchy cannot go with another's despawn: their ids are freed at once (so a
    // second listing of one finds it gone) and their components taken out together afterwards.
    std::vector<Entity> trees;
    std::size_t despawned = 0;
    for (const Entity entity : entities) {
        if (!is_alive(entity))
            continue;
        if (in_hierarchy(entity.index)) {
            trees.push_back(entity);
            continue;
        }
        defer_removal(entity);
        ++despawned;
    }
    settle_despawns();
    // In the order listed: one may have gone with an ancestor listed before it.
    for (const Entity entity : trees) {
        if (is_alive(entity)) {
            despawn_tree(entity);
            ++despawned;
        }
    }
    return despawned;
}

namespace {

// Whether every entity the store holds is dead: then they are all waiting to leave it. Stops at
// the first live one.
bool holds_only_dead(const StorageBase& store, const Entities& entities)
{
    const StorageBase::IndexView indices = store.index_view();
    const std::size_t size = store.size();
    for (std::size_t first = 0; first < size; first += StorageBase::index_page_size) {
        const std::uint32_t* page = indices.page(first >> StorageBase::slot_shift);
        const std::size_t count = std::min(StorageBase::index_page_size, size - first);
        bool any_alive = false;
        for (std::size_t i = 0; i < count; ++i)
            any_alive |= entities.alive_at(page[i]);
        if (any_alive)
            return false;
    }
    return true;
}

} // namespace

void World::remove_despawned_components() const
{
    const std::span<const std::uint64_t> freed = entities_.freed_since(settled_frees_);
    // One entity (the usual despawn between two looks at the world) is taken out as despawn_one
    // does. More go a store at a time; a store that holds no more of them than were freed may hold
    // only them, and is then emptied whole.
    if (freed.size() == 1) {
        for (const auto& s : storages_)
            if (s)
                s->remove(static_cast<std::uint32_t>(freed[0]));
    } else {
        // With no entity left alive (a world cleared) every store holds only the freed: none is read.
        const bool none_alive = entities_.count() == 0;
        for (const auto& s : storages_) {
            if (!s || s->size() == 0)
                continue;
            if (none_alive || (s->size() <= freed.size() && holds_only_dead(*s, entities_)))
                s->remove_all();
            else
                s->erase_ids(freed);
        }
    }
    settled_frees_ = entities_.free_count();
}

void World::make_storage(std::size_t id, std::unique_ptr<StorageBase> store)
{
    if (id == parent_type_)
        parent_store_ = store.get();
    else if (id == children_type_)
        children_store_ = store.get();
    storages_[id] = std::move(store);
}

bool World::set_parent(Entity child, Entity parent)
{
    if (!is_alive(child) || !is_alive(parent) || child == parent)
        return false;
    for (Entity a : ancestors(*this, parent))
        if (a == child)
            return false;
    remove_parent(child);
    insert(child, Parent{parent});
    Children* children = get_mut<Children>(parent);
    if (!children) {
        insert(parent, Children{});
        children = get_mut<Children>(parent);
    }
    children->list.push_back(child);
    return true;
}

bool World::remove_parent(Entity child)
{
    // Looked up before it is taken: most entities have no parent, and building an empty optional
    // to say so cost more than the rest of a despawn.
    const Parent* link = get<Parent>(child);
    if (!link)
        return false;
    const Entity parent = link->entity;
    remove<Parent>(child);
    if (Children* children = get_mut<Children>(parent)) {
        std::erase(children->list, child);
        if (children->list.empty())
            remove<Children>(parent);
    }
    return true;
}

void World::update_message_stores()
{
    for (auto& update : message_updaters_)
        update(*this);
}

void World::apply_commands()
{
    while (!commands_.empty()) {
        std::vector<Command> batch = std::move(commands_);
        commands_.clear();
        for (Command& command : batch)
            command(*this);
    }
}

void World::add_observer(std::size_t event_type, Entity target, std::shared_ptr<SystemBase> observer)
{
    if (target != Entity::placeholder() && !is_alive(target))
        return;
    if (target != Entity::placeholder())
        ++entity_observers_;
    observers_[event_type].push_back(ObserverSlot{target, std::move(observer)});
}

void World::trigger_erased(std::size_t event_type, void* event, Entity target)
{
    const auto found = observers_.find(event_type);
    if (found == observers_.end())
        return;
    // Copied first: observers may add observers or despawn their target.
    std::vector<std::shared_ptr<SystemBase>> to_run;
    for (const ObserverSlot& slot : found->second)
        if (slot.target == Entity::placeholder())
            to_run.push_back(slot.system);
    if (target != Entity::placeholder())
        for (const ObserverSlot& slot : found->second)
            if (slot.target == target)
                to_run.push_back(slot.system);

    void* const outer_event = trigger_event_;
    const Entity outer_target = trigger_target_;
    trigger_event_ = event;
    trigger_target_ = target;
    for (auto& observer : to_run) {
        observer->run(*this);
        flush();
    }
    trigger_event_ = outer_event;
    trigger_target_ = outer_target;
}

void World::advance_change_tick_clamping(Tick count)
{
    while (count > 0) {
        const Tick step = std::min(count, tick_check_interval - (change_tick_ - ticks_clamped_at_));
        change_tick_ += step;
        count -= step;
        if (change_tick_ - ticks_clamped_at_ >= tick_check_interval)
            clamp_change_ticks();
    }
}

void World::clamp_change_ticks()
{
    for (auto& s : storages_)
        if (s)
            s->clamp_ticks(change_tick_);
    for (auto& slot : resources_)
        if (slot)
            slot->ticks.clamp(change_tick_);
    ticks_clamped_at_ = change_tick_;
}

void World::clear_all()
{
    schedules_ = std::make_unique<Schedules>();
    observers_.clear();
    entity_observers_ = 0;
    commands_.clear();
    parent_store_ = children_store_ = nullptr;
    storages_.clear();
    entities_ = Entities{};
    settled_frees_ = 0;
    for (auto it = resource_order_.rbegin(); it != resource_order_.rend(); ++it)
        resources_[*it].reset();
    resource_order_.clear();
    resources_.clear();
    message_updaters_.clear();
}

} // namespace core
