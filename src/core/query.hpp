#pragma once
// Queries over component tuples.
//
//   Query<Entity, const Transform&, Velocity&, Maybe<const Name&>, With<Zed>, Without<Dead>> q;
//   for (auto [entity, transform, velocity, name] : q) ...
//
// Terms that yield an item: `Entity`; `const C&` (read); `C&` (write: every yielded component is
// marked changed); `Mut<C>` (marked only when reached mutably; offers set_if_neq);
// `Maybe<const C&>` / `Maybe<C&>` (pointer, null when absent). Filter terms yield nothing:
// `With<C>`, `Without<C>`, `Added<C>`, `Changed<C>` (relative to the system's previous run).
// A query with one item term yields that item alone, otherwise a tuple (bind with `auto [a, b]`).
// Outside a system, `Query<...> q(world)` sees everything as added/changed. Don't insert or remove
// components of a queried type while iterating (collect the entities first); systems use Commands.
#include <array>
#include <optional>
#include <tuple>
#include <type_traits>

#include "core/world.hpp"

namespace core {

template <class C> struct With {};
template <class C> struct Without {};
template <class C> struct Added {};
template <class C> struct Changed {};
template <class T> struct Maybe {};

namespace detail {

struct QueryTicks {
    Tick last_run;
    Tick this_run;
};

inline constexpr std::uint32_t absent = UINT32_MAX;

template <class>
inline constexpr bool unsupported = false;

template <class T>
struct QueryTerm {
    static_assert(unsupported<T>, "query terms are Entity, const C&, C&, Mut<C>, Maybe<const C&>, Maybe<C&>, "
                                  "With<C>, Without<C>, Added<C>, Changed<C>");
};

// Terms bound to one component's store. Matching works in two steps: probe() finds the dense
// position (once per candidate), accept() decides on it, get() reads through it.
template <class C>
struct StoreTerm {
    using Component = C;
    Storage<C>* store = nullptr;
    void bind(World& world) { store = world.storage_if<C>(); }
    const StorageBase* driver() const { return store; }
    std::uint32_t probe(std::uint32_t index) const { return store ? store->dense_of(index) : absent; }
};

template <class C>
struct QueryTerm<const C&> : StoreTerm<C> {
    static constexpr bool yields = true, required = true, writes = false;
    using Item = const C&;
    bool accept(std::uint32_t d, const QueryTicks&) const { return d != absent; }
    Item get(Entity, std::uint32_t d, const QueryTicks&) const { return this->store->value_at(d); }
};

template <class C>
struct QueryTerm<C&> : StoreTerm<C> {
    static constexpr bool yields = true, required = true, writes = true;
    using Item = C&;
    bool accept(std::uint32_t d, const QueryTicks&) const { return d != absent; }
    Item get(Entity, std::uint32_t d, const QueryTicks& t) const
    {
        this->store->ticks_at(d).changed = t.this_run;
        return this->store->value_at(d);
    }
};

template <class C>
struct QueryTerm<Mut<C>> : StoreTerm<C> {
    static constexpr bool yields = true, required = true, writes = true;
    using Item = Mut<C>;
    bool accept(std::uint32_t d, const QueryTicks&) const { return d != absent; }
    Item get(Entity, std::uint32_t d, const QueryTicks& t) const
    {
        return Mut<C>(&this->store->value_at(d), &this->store->ticks_at(d), t.last_run, t.this_run);
    }
};

template <class C>
struct QueryTerm<Maybe<const C&>> : StoreTerm<C> {
    static constexpr bool yields = true, required = false, writes = false;
    using Item = const C*;
    const StorageBase* driver() const { return nullptr; }
    bool accept(std::uint32_t, const QueryTicks&) const { return true; }
    Item get(Entity, std::uint32_t d, const QueryTicks&) const { return d == absent ? nullptr : &this->store->value_at(d); }
};

template <class C>
struct QueryTerm<Maybe<C&>> : StoreTerm<C> {
    static constexpr bool yields = true, required = false, writes = true;
    using Item = C*;
    const StorageBase* driver() const { return nullptr; }
    bool accept(std::uint32_t, const QueryTicks&) const { return true; }
    Item get(Entity, std::uint32_t d, const QueryTicks& t) const
    {
        if (d == absent)
            return nullptr;
        this->store->ticks_at(d).changed = t.this_run;
        return &this->store->value_at(d);
    }
};

template <>
struct QueryTerm<Entity> {
    static constexpr bool yields = true, required = false, writes = false;
    using Component = void;
    using Item = Entity;
    void bind(World&) {}
    const StorageBase* driver() const { return nullptr; }
    std::uint32_t probe(std::uint32_t) const { return 0; }
    bool accept(std::uint32_t, const QueryTicks&) const { return true; }
    Item get(Entity e, std::uint32_t, const QueryTicks&) const { return e; }
};

template <class C>
struct QueryTerm<With<C>> : StoreTerm<C> {
    static constexpr bool yields = false, required = true, writes = false;
    bool accept(std::uint32_t d, const QueryTicks&) const { return d != absent; }
};

template <class C>
struct QueryTerm<Without<C>> : StoreTerm<C> {
    static constexpr bool yields = false, required = false, writes = false;
    const StorageBase* driver() const { return nullptr; }
    bool accept(std::uint32_t d, const QueryTicks&) const { return d == absent; }
};

template <class C>
struct QueryTerm<Added<C>> : StoreTerm<C> {
    static constexpr bool yields = false, required = true, writes = false;
    bool accept(std::uint32_t d, const QueryTicks& t) const { return d != absent && this->store->ticks_at(d).is_added(t.last_run); }
};

template <class C>
struct QueryTerm<Changed<C>> : StoreTerm<C> {
    static constexpr bool yields = false, required = true, writes = false;
    bool accept(std::uint32_t d, const QueryTicks& t) const { return d != absent && this->store->ticks_at(d).is_changed(t.last_run); }
};

template <class Term>
auto item_part(const Term& term, Entity e, std::uint32_t d, const QueryTicks& t)
{
    if constexpr (Term::yields)
        return std::tuple<typename Term::Item>(term.get(e, d, t));
    else
        return std::tuple<>{};
}

template <class T>
struct Unwrap {
    using type = T;
};
template <class T>
struct Unwrap<std::tuple<T>> {
    using type = T;
};

} // namespace detail

template <class... Terms>
class Query {
    static constexpr std::size_t N = sizeof...(Terms);
    using Parts = std::tuple<detail::QueryTerm<Terms>...>;
    using Dense = std::array<std::uint32_t, N>;
    using Tuple = decltype(std::tuple_cat(detail::item_part(std::declval<const detail::QueryTerm<Terms>&>(), Entity{},
                                                            std::uint32_t{}, detail::QueryTicks{})...));

public:
    // What iteration yields: the item itself for one item term, else a tuple.
    using Item = typename detail::Unwrap<Tuple>::type;
    // What get()/single() give: a pointer for a single reference item, else an optional.
    using Found = std::conditional_t<std::is_reference_v<Item>, std::remove_reference_t<Item>*, std::optional<Item>>;

    Query(World& world, Tick last_run, Tick this_run) : world_(&world), ticks_{last_run, this_run}
    {
        std::apply([&](auto&... term) { (term.bind(world), ...); }, terms_);
        possible_ = std::apply([](const auto&... term) { return (usable(term) && ...); }, terms_);
        pick_driver();
    }
    // A query seen from outside a system: everything counts as changed since tick 0.
    explicit Query(World& world) : Query(world, 0, world.change_tick()) {}

    class iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Query* q, std::size_t at) : q_(q), at_(at) { skip(); }
        Item operator*() const { return q_->fetch(entity_, dense_, std::make_index_sequence<N>{}); }
        iterator& operator++()
        {
            ++at_;
            skip();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        void skip()
        {
            while (at_ < q_->candidates_ && !q_->accepts(at_, entity_, dense_))
                ++at_;
        }
        const Query* q_ = nullptr;
        std::size_t at_ = 0;
        Entity entity_;
        Dense dense_{};
    };

    iterator begin() const { return iterator{this, 0}; }
    iterator end() const { return iterator{this, candidates_}; }

    bool contains(Entity e) const
    {
        Dense dense{};
        return possible_ && world_->is_alive(e) && matches(e.index, dense, std::make_index_sequence<N>{});
    }
    Found get(Entity e) const
    {
        Dense dense{};
        if (!possible_ || !world_->is_alive(e) || !matches(e.index, dense, std::make_index_sequence<N>{}))
            return Found{};
        return found(fetch(e, dense, std::make_index_sequence<N>{}));
    }
    // The one matching entity's item; empty when none or several match.
    Found single() const
    {
        iterator it = begin();
        if (it == end())
            return Found{};
        iterator next = it;
        ++next;
        if (next != end())
            return Found{};
        return found(*it);
    }
    std::size_t count() const
    {
        std::size_t n = 0;
        for (iterator it = begin(); it != end(); ++it)
            ++n;
        return n;
    }
    bool empty() const { return begin() == end(); }

    // Internal iteration: calls fn with each match's item, or with its parts when the query yields
    // a tuple. Faster than the range-for form: the driving store's dense position is the loop
    // counter, so that store is not probed again.
    template <class F>
    void each(F&& fn) const
    {
        Dense dense{};
        for (std::size_t at = 0; at < candidates_; ++at) {
            Entity entity;
            if (driver_) {
                entity = driver_entities_[at];
                if (!matches_driven(entity.index, static_cast<std::uint32_t>(at), dense, std::make_index_sequence<N>{}))
                    continue;
            } else if (!accepts(at, entity, dense)) {
                continue;
            }
            if constexpr (std::tuple_size_v<Tuple> == 1)
                fn(fetch(entity, dense, std::make_index_sequence<N>{}));
            else
                std::apply(fn, fetch(entity, dense, std::make_index_sequence<N>{}));
        }
    }

    // Component types read and written, for the system's declared access.
    static void declare(Access& access) { (declare_term<Terms>(access), ...); }

private:
    template <class Term>
    static bool usable(const Term& term)
    {
        if constexpr (Term::required)
            return term.driver() != nullptr;
        else
            return true;
    }
    template <class T>
    static void declare_term(Access& access)
    {
        using Term = detail::QueryTerm<T>;
        if constexpr (!std::is_void_v<typename Term::Component>) {
            const std::size_t id = type_id<typename Term::Component>();
            (Term::writes ? access.component_writes : access.component_reads).push_back(id);
        }
    }
    static Found found(Item item)
    {
        if constexpr (std::is_reference_v<Item>)
            return &item;
        else
            return Found{std::move(item)};
    }

    // Drives iteration from the smallest store a match needs, or from all entities.
    void pick_driver()
    {
        driver_ = nullptr;
        if (!possible_) {
            candidates_ = 0;
            return;
        }
        std::apply([&](const auto&... term) { (consider(term.driver()), ...); }, terms_);
        if (driver_) {
            driver_entities_ = driver_->entities();
            driver_slot_ = slot_of(driver_, std::make_index_sequence<N>{});
        }
        candidates_ = driver_ ? driver_entities_.size() : world_->entities().capacity();
    }
    void consider(const StorageBase* store)
    {
        if (store && (!driver_ || store->size() < driver_->size()))
            driver_ = store;
    }
    bool accepts(std::size_t at, Entity& entity, Dense& dense) const
    {
        if (driver_) {
            entity = driver_entities_[at];
        } else {
            const auto index = static_cast<std::uint32_t>(at);
            if (!world_->entities().alive_at(index))
                return false;
            entity = world_->entities().at(index);
        }
        return matches(entity.index, dense, std::make_index_sequence<N>{});
    }
    template <std::size_t... I>
    bool matches(std::uint32_t index, Dense& dense, std::index_sequence<I...>) const
    {
        return ((dense[I] = std::get<I>(terms_).probe(index), std::get<I>(terms_).accept(dense[I], ticks_)) && ...);
    }
    // The first term bound to the driving store (a store may back several terms).
    template <std::size_t... I>
    std::size_t slot_of(const StorageBase* store, std::index_sequence<I...>) const
    {
        std::size_t slot = N;
        ((slot == N && std::get<I>(terms_).driver() == store ? void(slot = I) : void()), ...);
        return slot;
    }
    // matches() for a candidate of the driving store at dense position `at`.
    template <std::size_t... I>
    bool matches_driven(std::uint32_t index, std::uint32_t at, Dense& dense, std::index_sequence<I...>) const
    {
        return ((dense[I] = I == driver_slot_ ? at : std::get<I>(terms_).probe(index),
                 std::get<I>(terms_).accept(dense[I], ticks_)) &&
                ...);
    }
    template <std::size_t... I>
    Item fetch(Entity e, const Dense& dense, std::index_sequence<I...>) const
    {
        Tuple parts = std::tuple_cat(detail::item_part(std::get<I>(terms_), e, dense[I], ticks_)...);
        if constexpr (std::tuple_size_v<Tuple> == 1)
            return std::get<0>(std::move(parts));
        else
            return parts;
    }

    World* world_;
    detail::QueryTicks ticks_;
    Parts terms_;
    bool possible_ = true;
    const StorageBase* driver_ = nullptr;
    std::size_t driver_slot_ = N;
    std::span<const Entity> driver_entities_;
    std::size_t candidates_ = 0;
};

} // namespace core
