#pragma once
// The world: entities, their components in dense per-type stores, resources (one value per type),
// message stores, observers, the deferred command queue and the schedules.
//
// Change detection: the world keeps a change tick that grows by one for every system run. Every
// component and resource carries the tick it was added at and the tick it was last changed at; a
// system compares them with the tick of its own previous run (`Added<T>`, `Changed<T>`,
// `Res<T>::is_changed()`). How ticks are stored and kept comparable is in change_ticks.hpp.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/entity.hpp"
#include "core/message.hpp"
#include "core/storage.hpp"

namespace core {

class World;

// Stops the program: for programming errors only (a missing resource, a plugin added twice, a
// cycle in a schedule), never for something outside input can cause.
[[noreturn]] void fatal(std::string_view message);
// A warning from the engine itself (standard error).
void warn(std::string_view message);

namespace detail {
std::size_t next_type_id();
} // namespace detail

// Small dense ids per C++ type, used to index the stores.
template <class T>
std::size_t type_id()
{
    static const std::size_t id = detail::next_type_id();
    return id;
}

template <class T>
constexpr std::string_view type_name()
{
    std::string_view name = __PRETTY_FUNCTION__;
    const auto start = name.find("T = ") + 4;
    const auto end = name.find_first_of(";]", start);
    return name.substr(start, end - start);
}

// A type may name components that must come with it: `using required_components = std::tuple<A, B>;`
// Inserting it then also inserts each of those (default-built) unless the entity already has it.
template <class T>
concept HasRequiredComponents = requires { typename T::required_components; };

struct ResourceSlot {
    virtual ~ResourceSlot() = default;
    ChangeTicks ticks;
    bool main_thread_only = false;
    std::string_view name;
};

template <class T>
struct ResourceBox final : ResourceSlot {
    explicit ResourceBox(T v) : value(std::move(v)) {}
    T value;
};

// What a system declares it touches, so a parallel executor can schedule it without looking inside.
struct Access {
    std::vector<std::size_t> component_reads, component_writes, resource_reads, resource_writes;
    bool exclusive = false;        // takes the whole World
    bool main_thread_only = false; // touches a main-thread-only resource
};

struct SystemMeta {
    std::string name;
    Access access;
    // The tick of the previous run, what the parameters compare change ticks against. A system
    // without parameters has nothing that reads it, and it is not kept for one (stays 0).
    Tick last_run = 0;
};

// Type-erased system (also run conditions, which return false to skip, and observers).
class SystemBase {
public:
    // Runs a system whose state is built (initialize() has run) at a tick the caller took from
    // World::increment_change_tick: what a schedule calls, one plain call per system run.
    using ReadyRun = void (*)(SystemBase& system, World& world, Tick this_run);

    explicit SystemBase(ReadyRun ready_run) : ready_run_(ready_run) {}
    virtual ~SystemBase() = default;
    // Runs once; returns the condition's answer, or true for a plain system.
    virtual bool run(World& world) = 0;
    virtual const SystemMeta& meta() const = 0;
    // Builds the per-system state and the declared access (done at the latest by the first run).
    virtual void initialize(World& world) = 0;
    bool is_exclusive() const { return meta().access.exclusive; }
    ReadyRun ready_run() const { return ready_run_; }
    // A system that is only a call of a plain function with no parameters (else null): a schedule
    // calls the function itself, saving the second indirect call through ready_run and, for
    // consecutive ones, the world's tick bookkeeping between them.
    using Bare = void (*)();
    Bare bare() const { return bare_; }

protected:
    void set_bare(Bare bare) { bare_ = bare; }

private:
    ReadyRun ready_run_;
    Bare bare_ = nullptr;
};

// A schedule's name. Labels compare by name; the map-change schedules are labels like these.
struct ScheduleLabel {
    std::string_view name;
    friend constexpr bool operator==(ScheduleLabel, ScheduleLabel) = default;
};

class Schedules;
using Command = std::move_only_function<void(World&)>;

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- entities
    // A despawned index is handed out again only once its components are out of the stores.
    Entity spawn_empty()
    {
        settle_despawns();
        const Entity e = entities_.allocate();
        settled_frees_ = entities_.free_count();
        return e;
    }
    template <class... C>
    Entity spawn(C... components)
    {
        const Entity e = spawn_empty();
        (insert(e, std::move(components)), ...);
        return e;
    }
    // Despawns the entity and all its descendants, and unlinks it from its parent. The id is dead at
    // once; an entity without parent or children leaves its components in the stores until the
    // next look into a store (or flush()), which takes out every entity despawned so far together,
    // a store at a time, as despawn_many does.
    bool despawn(Entity entity)
    {
        if (!is_alive(entity))
            return false;
        if (in_hierarchy(entity.index))
            despawn_tree(entity);
        else
            defer_removal(entity);
        return true;
    }
    // Despawns each listed entity that is alive when its turn comes, as despawn() one after another
    // would, and returns how many were. Those without parent or children go together, a store at a
    // time, and a store that held only such listed entities is emptied whole.
    std::size_t despawn_many(std::span<const Entity> entities);
    bool is_alive(Entity entity) const { return entities_.is_alive(entity); }
    std::size_t entity_count() const { return entities_.count(); }
    std::vector<Entity> all_entities() const { return entities_.all(); }
    const Entities& entities() const { return entities_; }

    // ---- components
    // Inserts or replaces a component; false when the entity is not alive.
    template <class C>
    bool insert(Entity entity, C component)
    {
        if (!is_alive(entity))
            return false;
        if constexpr (HasRequiredComponents<C>)
            insert_required(entity, static_cast<typename C::required_components*>(nullptr));
        storage<C>().insert(entity.index, std::move(component), change_tick_);
        return true;
    }
    template <class C>
    bool remove(Entity entity)
    {
        Storage<C>* s = storage_if<C>();
        return s && is_alive(entity) && s->remove(entity.index);
    }
    template <class C>
    std::optional<C> take(Entity entity)
    {
        Storage<C>* s = storage_if<C>();
        if (!s || !is_alive(entity))
            return std::nullopt;
        return s->take(entity.index);
    }
    template <class C>
    bool has(Entity entity) const
    {
        const Storage<C>* s = storage_if<C>();
        return s && is_alive(entity) && s->contains(entity.index);
    }
    template <class C>
    const C* get(Entity entity) const
    {
        const Storage<C>* s = storage_if<C>();
        return s && is_alive(entity) ? s->get(entity.index) : nullptr;
    }
    // Mutable access: marks the component changed.
    template <class C>
    C* get_mut(Entity entity)
    {
        Storage<C>* s = storage_if<C>();
        if (!s || !is_alive(entity))
            return nullptr;
        const std::uint32_t d = s->dense_of(entity.index);
        if (d == absent_position)
            return nullptr;
        s->set_changed_at(d, change_tick_);
        return &s->value_at(d);
    }
    template <class C>
    std::optional<ChangeTicks> component_ticks(Entity entity) const
    {
        const Storage<C>* s = storage_if<C>();
        const std::uint32_t d = s && is_alive(entity) ? s->dense_of(entity.index) : absent_position;
        if (d == absent_position)
            return std::nullopt;
        return s->ticks_at(d);
    }

    // The entities holding a C, in the order of its store.
    template <class C>
    std::vector<Entity> entities_with() const
    {
        std::vector<Entity> out;
        if (const Storage<C>* s = storage_if<C>()) {
            out.reserve(s->size());
            for (std::uint32_t d = 0; d < s->size(); ++d)
                out.push_back(entities_.at(s->index_at(d)));
        }
        return out;
    }

    template <class C>
    Storage<C>& storage()
    {
        settle_despawns();
        const std::size_t id = type_id<C>();
        if (id >= storages_.size())
            storages_.resize(id + 1);
        if (!storages_[id])
            make_storage(id, std::make_unique<Storage<C>>());
        return static_cast<Storage<C>&>(*storages_[id]);
    }
    template <class C>
    Storage<C>* storage_if() const
    {
        settle_despawns();
        const std::size_t id = type_id<C>();
        return id < storages_.size() ? static_cast<Storage<C>*>(storages_[id].get()) : nullptr;
    }

    // ---- hierarchy (see hierarchy.hpp for the components)
    // Makes `child` a child of `parent`, leaving any previous parent. Refused (false) when either is
    // dead, when they are the same entity, or when `parent` descends from `child`.
    bool set_parent(Entity child, Entity parent);
    bool remove_parent(Entity child);

    // ---- resources
    template <class T>
    void insert_resource(T value) { put_resource(std::move(value), false); }
    // Inserts the default value only when the resource is absent.
    template <class T>
    void init_resource()
    {
        if (!contains_resource<T>())
            put_resource(T{}, false);
    }
    // A resource only the main thread may touch (through NonSend/NonSendMut, or the World).
    template <class T>
    void insert_non_send_resource(T value) { put_resource(std::move(value), true); }
    template <class T>
    bool remove_resource()
    {
        const std::size_t id = type_id<T>();
        if (id >= resources_.size() || !resources_[id])
            return false;
        resources_[id].reset();
        std::erase(resource_order_, id);
        return true;
    }
    template <class T>
    bool contains_resource() const { return resource_slot<T>() != nullptr; }
    template <class T>
    const T* get_resource() const
    {
        auto* slot = resource_slot<T>();
        return slot ? &slot->value : nullptr;
    }
    // Mutable access: marks the resource changed.
    template <class T>
    T* get_resource_mut()
    {
        auto* slot = resource_slot<T>();
        if (!slot)
            return nullptr;
        slot->ticks.set_changed(change_tick_);
        return &slot->value;
    }
    // Required access: a missing resource is a programming error.
    template <class T>
    const T& resource() const
    {
        const T* r = get_resource<T>();
        if (!r)
            missing_resource(type_name<T>());
        return *r;
    }
    template <class T>
    T& resource_mut()
    {
        T* r = get_resource_mut<T>();
        if (!r)
            missing_resource(type_name<T>());
        return *r;
    }
    template <class T>
    ResourceBox<T>* resource_slot() const
    {
        const std::size_t id = type_id<T>();
        return id < resources_.size() ? static_cast<ResourceBox<T>*>(resources_[id].get()) : nullptr;
    }
    [[noreturn]] static void missing_resource(std::string_view name);

    // ---- messages
    // Creates the store of message type T (once) and has it swapped every frame.
    template <class T>
    void add_message()
    {
        if (contains_resource<Messages<T>>())
            return;
        insert_resource(Messages<T>{});
        message_updaters_.push_back([](World& w) {
            if (auto* m = w.resource_slot<Messages<T>>())
                m->value.update();
        });
    }
    template <class T>
    Messages<T>* messages() { return get_resource_mut_untracked<Messages<T>>(); }
    // Writes a message from exclusive code. A missing store drops it with a warning.
    template <class T>
    std::optional<MessageId> write_message(T message)
    {
        Messages<T>* store = messages<T>();
        if (!store) {
            warn(std::string("message dropped, its store was never added: ") + std::string(type_name<T>()));
            return std::nullopt;
        }
        return store->write(std::move(message));
    }
    // The per-frame swap of every message store (see message.hpp).
    void update_message_stores();

    // ---- deferred commands
    void push_command(Command command) { commands_.push_back(std::move(command)); }
    // Applies queued commands, including those queued while applying, and takes the components of
    // the entities despawned so far out of the stores.
    void flush()
    {
        if (!commands_.empty())
            apply_commands();
        settle_despawns();
    }
    bool has_pending_commands() const { return !commands_.empty(); }

    // ---- observers (see observer helpers in system.hpp)
    void add_observer(std::size_t event_type, Entity target, std::shared_ptr<SystemBase> observer);
    // Runs the global observers of E.
    template <class E>
    void trigger(E event) { trigger_erased(type_id<E>(), &event, Entity::placeholder()); }
    // Runs the global observers of E, then the observers attached to `target`.
    template <class E>
    void trigger_targets(E event, Entity target) { trigger_erased(type_id<E>(), &event, target); }
    void* current_trigger_event() const { return trigger_event_; }
    Entity current_trigger_target() const { return trigger_target_; }

    // ---- change ticks
    Tick change_tick() const { return change_tick_; }
    Tick increment_change_tick()
    {
        if (++change_tick_ - ticks_clamped_at_ >= tick_check_interval)
            clamp_change_ticks();
        return change_tick_;
    }
    // Moves the tick on as if `count` systems had run, clamping stored ticks on the way as those
    // runs would have.
    void advance_change_tick(Tick count)
    {
        if (count < tick_check_interval - (change_tick_ - ticks_clamped_at_))
            change_tick_ += count;
        else
            advance_change_tick_clamping(count);
    }

    // ---- schedules
    Schedules& schedules() { return *schedules_; }
    // Runs a schedule now, from inside an exclusive system if need be: the schedule is taken out of
    // the store while it runs, so the running outer schedule is unaffected. Its deferred commands
    // are applied at its end. False when no schedule has that label.
    bool run_schedule(ScheduleLabel label);

    // Drops everything: schedules and observers first (their systems' state), then entities, then
    // resources in reverse order of insertion.
    void clear_all();

private:
    template <class T>
    void put_resource(T value, bool main_thread_only)
    {
        const std::size_t id = type_id<T>();
        if (id >= resources_.size())
            resources_.resize(id + 1);
        if (resources_[id]) {
            // Overwrite in place: keeps the added tick, records the change.
            auto* slot = static_cast<ResourceBox<T>*>(resources_[id].get());
            slot->value = std::move(value);
            slot->ticks.set_changed(change_tick_);
            slot->main_thread_only = main_thread_only;
            return;
        }
        auto slot = std::make_unique<ResourceBox<T>>(std::move(value));
        slot->ticks = ChangeTicks::at(change_tick_);
        slot->main_thread_only = main_thread_only;
        slot->name = type_name<T>();
        resources_[id] = std::move(slot);
        resource_order_.push_back(id);
    }
    template <class T>
    T* get_resource_mut_untracked()
    {
        auto* slot = resource_slot<T>();
        return slot ? &slot->value : nullptr;
    }
    template <class... R>
    void insert_required(Entity entity, std::tuple<R...>*)
    {
        ((has<R>(entity) ? void() : void(insert(entity, R{}))), ...);
    }
    void make_storage(std::size_t id, std::unique_ptr<StorageBase> store);
    void apply_commands();
    void trigger_erased(std::size_t event_type, void* event, Entity target);
    // Whether the entity at `index` has a parent or children (most have neither).
    bool in_hierarchy(std::uint32_t index) const
    {
        return (parent_store_ && parent_store_->contains(index)) || (children_store_ && children_store_->contains(index));
    }
    void despawn_tree(Entity entity);
    // Drops the observers attached to the entity.
    void forget_observers_of(Entity entity)
    {
        if (entity_observers_ > 0)
            forget_attached_observers(entity);
    }
    void forget_attached_observers(Entity entity);
    // Despawns a live entity without looking at its children.
    void despawn_one(Entity entity);
    // Frees the id of a live entity in no hierarchy; its components wait for settle_despawns.
    void defer_removal(Entity entity)
    {
        forget_observers_of(entity);
        entities_.free_alive(entity);
    }
    // Takes the components of the entities freed since the last settling out of the stores: those
    // ids are the free list's end, as nothing is handed out before the stores are settled
    // (spawn_empty settles first). The stores are the world's state behind every view of it, so
    // even a const look settles them first.
    void settle_despawns() const
    {
        if (entities_.free_count() != settled_frees_)
            remove_despawned_components();
    }
    void remove_despawned_components() const;
    void advance_change_tick_clamping(Tick count);
    void clamp_change_ticks();

    Entities entities_;
    std::vector<std::unique_ptr<StorageBase>> storages_;
    std::vector<std::unique_ptr<ResourceSlot>> resources_;
    std::vector<std::size_t> resource_order_;
    std::vector<std::function<void(World&)>> message_updaters_;
    std::vector<Command> commands_;
    struct ObserverSlot {
        Entity target;
        std::shared_ptr<SystemBase> system;
    };
    std::unordered_map<std::size_t, std::vector<ObserverSlot>> observers_;
    std::size_t entity_observers_ = 0; // lets despawn skip the observer lists when none is attached
    void* trigger_event_ = nullptr;
    Entity trigger_target_ = Entity::placeholder();
    std::unique_ptr<Schedules> schedules_;
    Tick change_tick_ = 1;
    Tick ticks_clamped_at_ = 1;
    // How many ids the free list held when the stores last held no despawned entity's components.
    mutable std::size_t settled_frees_ = 0;
    // The stores of Parent and Children (null until made), looked at by every despawn.
    std::size_t parent_type_;
    std::size_t children_type_;
    StorageBase* parent_store_ = nullptr;
    StorageBase* children_store_ = nullptr;
};

} // namespace core
