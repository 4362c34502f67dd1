#pragma once
// Systems are plain functions whose parameters say what they touch:
//
//   void move_doors(Res<Time<Virtual>> time, ResMut<Doors> doors,
//                   MessageReader<DoorRequest> requests, MessageWriter<PlaySound> sounds);
//
// Each parameter type has a SystemParam specialisation that keeps the per-system state (a message
// cursor, a Local<T> value) and fetches the parameter from the World for every run. Parameters:
//   Res<T>, ResMut<T>, std::optional<Res<T>>, std::optional<ResMut<T>>,
//   NonSend<T>, NonSendMut<T> (main-thread-only resources), Local<T>, Query<...>, Commands,
//   MessageReader<T>, MessageWriter<T>, World& (an exclusive system), Trigger<E> (observers, first),
//   and parameter groups: a plain struct of such parameters that says so, fetched as one
//
//     struct DoorSounds {
//         static constexpr bool param_group = true;
//         Res<SoundBank> bank;
//         MessageWriter<PlaySound> sounds;
//     };
//
// so that a system that needs many names a few groups, each read at a glance.
// A function returning bool is a run condition. A missing resource or message store asked for
// without std::optional is a programming error that stops the program.
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/aggregate_fields.hpp"
#include "core/commands.hpp"
#include "core/message.hpp"
#include "core/query.hpp"
#include "core/world.hpp"

namespace core {

// ---- parameter types

template <class T>
class Res {
public:
    Res(const T* value, const ChangeTicks* ticks, Tick last_run, Tick this_run)
        : value_(value), ticks_(ticks), last_run_(last_run), this_run_(this_run) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    bool is_added() const { return ticks_->is_added(last_run_, this_run_); }
    bool is_changed() const { return ticks_->is_changed(last_run_, this_run_); }

private:
    const T* value_;
    const ChangeTicks* ticks_;
    Tick last_run_;
    Tick this_run_;
};

// Mutable resource access: reaching the value mutably marks it changed, even when nothing changes.
template <class T>
class ResMut : public Mut<T> {
public:
    using Mut<T>::Mut;
};

// Main-thread-only resources (inserted with insert_non_send_resource).
template <class T>
class NonSend : public Res<T> {
public:
    using Res<T>::Res;
};
template <class T>
class NonSendMut : public Mut<T> {
public:
    using Mut<T>::Mut;
};

// State owned by one system, kept between its runs.
template <class T>
class Local {
public:
    explicit Local(T& value) : value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

private:
    T* value_;
};

template <class T>
class MessageReader {
public:
    MessageReader(const Messages<T>& store, std::uint64_t& cursor) : store_(&store), cursor_(&cursor) {}
    // Messages not yet read by this system, oldest first; marks them read.
    MessageRange<T> read()
    {
        MessageRange<T> range = store_->since(*cursor_);
        *cursor_ = store_->total();
        return range;
    }
    std::size_t len() const { return store_->since(*cursor_).size(); }
    bool is_empty() const { return len() == 0; }
    void clear() { *cursor_ = store_->total(); }

private:
    const Messages<T>* store_;
    std::uint64_t* cursor_;
};

template <class T>
class MessageWriter {
public:
    explicit MessageWriter(Messages<T>& store) : store_(&store) {}
    MessageId write(T message) { return store_->write(std::move(message)); }

private:
    Messages<T>* store_;
};

// The event an observer runs for, and the entity it is aimed at (a placeholder for untargeted ones).
template <class E>
class Trigger {
public:
    using EventType = E;
    Trigger(E& event, Entity target) : event_(&event), target_(target) {}
    E& event() const { return *event_; }
    const E* operator->() const { return event_; }
    Entity target() const { return target_; }

private:
    E* event_;
    Entity target_;
};

// ---- how each parameter is fetched

struct Empty {};

template <class P>
struct SystemParam {
    static_assert(detail::unsupported<P>, "not a system parameter: use Res, ResMut, std::optional<Res/ResMut>, NonSend, "
                                          "NonSendMut, Local, Query, Commands, MessageReader, MessageWriter, World& "
                                          "or Trigger (observers)");
};

template <class T>
ResourceBox<T>& require_resource(World& world, bool non_send)
{
    ResourceBox<T>* slot = world.resource_slot<T>();
    if (!slot)
        World::missing_resource(type_name<T>());
    if (slot->main_thread_only && !non_send)
        fatal(std::string("main-thread-only resource reached through Res/ResMut: ") + std::string(type_name<T>()));
    return *slot;
}

template <class T>
struct SystemParam<Res<T>> {
    using State = Empty;
    static State init(World&, SystemMeta& meta) { meta.access.resource_reads.push_back(type_id<T>()); return {}; }
    static Res<T> get(State&, World& w, const SystemMeta& meta, Tick this_run)
    {
        auto& slot = require_resource<T>(w, false);
        return Res<T>(&slot.value, &slot.ticks, meta.last_run, this_run);
    }
};

template <class T>
struct SystemParam<ResMut<T>> {
    using State = Empty;
    static State init(World&, SystemMeta& meta) { meta.access.resource_writes.push_back(type_id<T>()); return {}; }
    static ResMut<T> get(State&, World& w, const SystemMeta& meta, Tick this_run)
    {
        auto& slot = require_resource<T>(w, false);
        return ResMut<T>(&slot.value, TicksRef(slot.ticks), meta.last_run, this_run);
    }
};

template <class T>
struct SystemParam<NonSend<T>> {
    using State = Empty;
    static State init(World&, SystemMeta& meta)
    {
        meta.access.resource_reads.push_back(type_id<T>());
        meta.access.main_thread_only = true;
        return {};
    }
    static NonSend<T> get(State&, World& w, const SystemMeta& meta, Tick this_run)
    {
        auto& slot = require_resource<T>(w, true);
        return NonSend<T>(&slot.value, &slot.ticks, meta.last_run, this_run);
    }
};

template <class T>
struct SystemParam<NonSendMut<T>> {
    using State = Empty;
    static State init(World&, SystemMeta& meta)
    {
        meta.access.resource_writes.push_back(type_id<T>());
        meta.access.main_thread_only = true;
        return {};
    }
    static NonSendMut<T> get(State&, World& w, const SystemMeta& meta, Tick this_run)
    {
        auto& slot = require_resource<T>(w, true);
        return NonSendMut<T>(&slot.value, TicksRef(slot.ticks), meta.last_run, this_run);
    }
};

// Optional resource access: empty when the resource does not exist.
template <class P>
struct SystemParam<std::optional<P>> {
    using Inner = SystemParam<P>;
    using State = typename Inner::State;
    static State init(World& w, SystemMeta& meta) { return Inner::init(w, meta); }
    static std::optional<P> get(State& s, World& w, const SystemMeta& meta, Tick this_run)
    {
        if (!exists(w))
            return std::nullopt;
        return Inner::get(s, w, meta, this_run);
    }

private:
    template <class T> static bool exists_of(World& w, Res<T>*) { return w.contains_resource<T>(); }
    template <class T> static bool exists_of(World& w, ResMut<T>*) { return w.contains_resource<T>(); }
    template <class T> static bool exists_of(World& w, NonSend<T>*) { return w.contains_resource<T>(); }
    template <class T> static bool exists_of(World& w, NonSendMut<T>*) { return w.contains_resource<T>(); }
    static bool exists(World& w) { return exists_of(w, static_cast<P*>(nullptr)); }
};

template <class T>
struct SystemParam<Local<T>> {
    using State = T;
    static State init(World&, SystemMeta&) { return T{}; }
    static Local<T> get(State& s, World&, const SystemMeta&, Tick) { return Local<T>(s); }
};

template <class... Terms>
struct SystemParam<Query<Terms...>> {
    using State = Empty;
    static State init(World&, SystemMeta& meta) { Query<Terms...>::declare(meta.access); return {}; }
    static Query<Terms...> get(State&, World& w, const SystemMeta& meta, Tick this_run)
    {
        return Query<Terms...>(w, meta.last_run, this_run);
    }
};

template <>
struct SystemParam<Commands> {
    using State = Empty;
    static State init(World&, SystemMeta&) { return {}; }
    static Commands get(State&, World& w, const SystemMeta&, Tick) { return Commands(w); }
};

template <class T>
Messages<T>& require_messages(World& w)
{
    Messages<T>* store = w.messages<T>();
    if (!store)
        fatal(std::string("message store does not exist (add_message was not called): ") + std::string(type_name<T>()));
    return *store;
}

template <class T>
struct SystemParam<MessageReader<T>> {
    using State = std::uint64_t; // count of messages already read
    static State init(World&, SystemMeta& meta) { meta.access.resource_reads.push_back(type_id<Messages<T>>()); return 0; }
    static MessageReader<T> get(State& s, World& w, const SystemMeta&, Tick) { return MessageReader<T>(require_messages<T>(w), s); }
};

template <class T>
struct SystemParam<MessageWriter<T>> {
    using State = Empty;
    static State init(World&, SystemMeta& meta) { meta.access.resource_writes.push_back(type_id<Messages<T>>()); return {}; }
    static MessageWriter<T> get(State&, World& w, const SystemMeta&, Tick) { return MessageWriter<T>(require_messages<T>(w)); }
};

template <>
struct SystemParam<World&> {
    using State = Empty;
    static State init(World&, SystemMeta& meta) { meta.access.exclusive = true; return {}; }
    static World& get(State&, World& w, const SystemMeta&, Tick) { return w; }
};

template <class E>
struct SystemParam<Trigger<E>> {
    using State = Empty;
    static State init(World&, SystemMeta&) { return {}; }
    static Trigger<E> get(State&, World& w, const SystemMeta&, Tick)
    {
        return Trigger<E>(*static_cast<E*>(w.current_trigger_event()), w.current_trigger_target());
    }
};

// A parameter group: its members are fetched in the order they are declared, each as it would be
// on its own, and what they read and write is the group's.
template <class G>
concept ParamGroup = std::is_class_v<G> && requires {
    requires G::param_group;
};

namespace detail {

template <class G, class Members = AggregateFields<G>>
struct GroupParam;

template <class G, class... Ms>
struct GroupParam<G, std::tuple<Ms...>> {
    static_assert((!std::is_same_v<Ms, World&> && ...), "World& is a whole system's access, not a group's");
    using State = std::tuple<typename SystemParam<Ms>::State...>;
    static State init(World& w, SystemMeta& meta) { return State{SystemParam<Ms>::init(w, meta)...}; }
    static G get(State& s, World& w, const SystemMeta& meta, Tick this_run)
    {
        return get_each(s, w, meta, this_run, std::index_sequence_for<Ms...>{});
    }

private:
    template <std::size_t... I>
    static G get_each(State& s, World& w, const SystemMeta& meta, Tick this_run, std::index_sequence<I...>)
    {
        return G{SystemParam<Ms>::get(std::get<I>(s), w, meta, this_run)...};
    }
};

} // namespace detail

template <ParamGroup G>
struct SystemParam<G> : detail::GroupParam<G> {};

// ---- function systems

namespace detail {

template <class F>
struct FnTraits : FnTraits<decltype(&F::operator())> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R(A...)> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...)> : FnTraits<R (*)(A...)> {};

// World& stays a reference; every other parameter is fetched by value.
template <class P>
using ParamKey = std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, World>, World&, std::remove_cvref_t<P>>;

template <class F>
std::string callable_name()
{
    return std::string(type_name<F>());
}

} // namespace detail

template <class F, class Args>
class FunctionSystem;

template <class F, class... Ps>
class FunctionSystem<F, std::tuple<Ps...>> final : public SystemBase {
    using States = std::tuple<typename SystemParam<detail::ParamKey<Ps>>::State...>;
    // What fetching a parameter gives (World& stays a reference).
    template <class P>
    using Fetched = decltype(SystemParam<detail::ParamKey<P>>::get(
        std::declval<typename SystemParam<detail::ParamKey<P>>::State&>(), std::declval<World&>(),
        std::declval<const SystemMeta&>(), Tick{}));

public:
    FunctionSystem(F f, std::string name) : SystemBase(&run_ready), f_(std::move(f))
    {
        meta_.name = std::move(name);
        if constexpr (sizeof...(Ps) == 0 && std::is_convertible_v<const F&, void (*)()>)
            set_bare(static_cast<void (*)()>(f_));
    }

    bool run(World& world) override
    {
        initialize(world);
        const Tick this_run = world.increment_change_tick();
        if constexpr (std::is_same_v<typename detail::FnTraits<F>::Result, bool>)
            return call(world, this_run, std::index_sequence_for<Ps...>{});
        call(world, this_run, std::index_sequence_for<Ps...>{});
        return true;
    }
    const SystemMeta& meta() const override { return meta_; }
    void initialize(World& world) override
    {
        if (!states_)
            states_.emplace(SystemParam<detail::ParamKey<Ps>>::init(world, meta_)...);
    }

private:
    static void run_ready(SystemBase& base, World& world, Tick this_run)
    {
        static_cast<FunctionSystem&>(base).call(world, this_run, std::index_sequence_for<Ps...>{});
    }

    // Fetches the parameters, records the run and calls the function last, so that calling it is
    // the whole of what remains (a jump for a plain function). The parameters hold the previous
    // run's tick from their fetch on; without parameters there is nothing to fetch or record.
    template <std::size_t... I>
    decltype(auto) call([[maybe_unused]] World& world, [[maybe_unused]] Tick this_run, std::index_sequence<I...>)
    {
        if constexpr (sizeof...(I) == 0) {
            return f_();
        } else {
            std::tuple<Fetched<Ps>...> params{
                SystemParam<detail::ParamKey<Ps>>::get(std::get<I>(*states_), world, meta_, this_run)...};
            meta_.last_run = this_run;
            return f_(std::get<I>(std::move(params))...);
        }
    }

    F f_;
    std::optional<States> states_;
    SystemMeta meta_;
};

// Wraps any callable whose parameters are system parameters.
template <class F>
std::unique_ptr<SystemBase> make_system(F f, std::string name = {})
{
    using Fn = std::decay_t<F>;
    using Args = typename detail::FnTraits<Fn>::Args;
    static_assert(std::tuple_size_v<Args> <= 12, "a system declares at most 12 parameters: gather its inputs into parameter groups");
    if (name.empty())
        name = detail::callable_name<Fn>();
    return std::make_unique<FunctionSystem<Fn, Args>>(std::move(f), std::move(name));
}

// ---- observers

// Runs `observer` (first parameter Trigger<E>, then any system parameters) for every E triggered.
template <class F>
void observe_global(World& world, F observer)
{
    using Fn = std::decay_t<F>;
    using Args = typename detail::FnTraits<Fn>::Args;
    using E = typename std::remove_cvref_t<std::tuple_element_t<0, Args>>;
    world.add_observer(type_id<typename E::EventType>(), Entity::placeholder(), make_system(std::move(observer)));
}

// Runs `observer` for every E triggered at `target`; it goes when the entity is despawned.
template <class F>
void observe_entity(World& world, Entity target, F observer)
{
    using Fn = std::decay_t<F>;
    using Args = typename detail::FnTraits<Fn>::Args;
    using E = typename std::remove_cvref_t<std::tuple_element_t<0, Args>>;
    world.add_observer(type_id<typename E::EventType>(), target, make_system(std::move(observer)));
}

} // namespace core
