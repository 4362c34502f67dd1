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
// A query with one item term yields that item alone, otherwise a tuple.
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

template <class T>
struct QueryTerm; // unknown term types fail here

// Terms bound to one component's store.
template <class C>
struct StoreTerm {
    using Component = C;
    Storage<C>* store = nullptr;
    void bind(World& world) { store = world.storage_if<C>(); }
    const StorageBase* driver() const { return store; }
    bool has(std::uint32_t index) const { return store && store->contains(index); }
};

template <class C>
struct QueryTerm<const C&> : StoreTerm<C> {
    static constexpr bool yields = true, required = true, writes = false;
    using Item = const C&;
    bool matches(std::uint32_t index, const QueryTicks&) const { return this->has(index); }
    Item get(Entity e, const QueryTicks&) const { return *this->store->get(e.index); }
};

template <class C>
struct QueryTerm<C&> : StoreTerm<C> {
    static constexpr bool yields = true, required = true, writes = true;
    using Item = C&;
    bool matches(std::uint32_t index, const QueryTicks&) const { return this->has(index); }
    Item get(Entity e, const QueryTicks& t) const
    {
        const std::uint32_t d = this->store->dense_of(e.index);
        this->store->ticks_at(d).changed = t.this_run;
        return this->store->value_at(d);
    }
};

template <class C>
struct QueryTerm<Mut<C>> : StoreTerm<C> {
    static constexpr bool yields = true, required = true, writes = true;
    using Item = Mut<C>;
    bool matches(std::uint32_t index, const QueryTicks&) const { return this->has(index); }
    Item get(Entity e, const QueryTicks& t) const
    {
        const std::uint32_t d = this->store->dense_of(e.index);
        return Mut<C>(&this->store->value_at(d), &this->store->ticks_at(d), t.last_run, t.this_run);
    }
};

template <class C>
struct QueryTerm<Maybe<const C&>> : StoreTerm<C> {
    static constexpr bool yields = true, required = false, writes = false;
    using Item = const C*;
    const StorageBase* driver() const { return nullptr; }
    bool matches(std::uint32_t, const QueryTicks&) const { return true; }
    Item get(Entity e, const QueryTicks&) const { return this->store ? this->store->get(e.index) : nullptr; }
};

template <class C>
struct QueryTerm<Maybe<C&>> : StoreTerm<C> {
    static constexpr bool yields = true, required = false, writes = true;
    using Item = C*;
    const StorageBase* driver() const { return nullptr; }
    bool matches(std::uint32_t, const QueryTicks&) const { return true; }
    Item get(Entity e, const QueryTicks& t) const
    {
        if (!this->store)
            return nullptr;
        const std::uint32_t d = this->store->dense_of(e.index);
        if (d == Storage<C>::absent)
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
    bool matches(std::uint32_t, const QueryTicks&) const { return true; }
    Item get(Entity e, const QueryTicks&) const { return e; }
};

template <class C>
struct QueryTerm<With<C>> : StoreTerm<C> {
    static constexpr bool yields = false, required = true, writes = false;
    bool matches(std::uint32_t index, const QueryTicks&) const { return this->has(index); }
};

template <class C>
struct QueryTerm<Without<C>> : StoreTerm<C> {
    static constexpr bool yields = false, required = false, writes = false;
    const StorageBase* driver() const { return nullptr; }
    bool matches(std::uint32_t index, const QueryTicks&) const { return !this->has(index); }
};

template <class C>
struct QueryTerm<Added<C>> : StoreTerm<C> {
    static constexpr bool yields = false, required = true, writes = false;
    bool matches(std::uint32_t index, const QueryTicks& t) const
    {
        const ChangeTicks* ticks = this->store ? this->store->ticks(index) : nullptr;
        return ticks && ticks->is_added(t.last_run);
    }
};

template <class C>
struct QueryTerm<Changed<C>> : StoreTerm<C> {
    static constexpr bool yields = false, required = true, writes = false;
    bool matches(std::uint32_t index, const QueryTicks& t) const
    {
        const ChangeTicks* ticks = this->store ? this->store->ticks(index) : nullptr;
        return ticks && ticks->is_changed(t.last_run);
    }
};

template <class... Items>
struct ItemOf {
    using type = std::tuple<Items...>;
};
template <class Item>
struct ItemOf<Item> {
    using type = Item;
};

template <class Term>
auto item_part(const Term& term, Entity e, const QueryTicks& t)
{
    if constexpr (Term::yields)
        return std::tuple<typename Term::Item>(term.get(e, t));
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
    using Parts = std::tuple<detail::QueryTerm<Terms>...>;
    using Tuple = decltype(std::tuple_cat(detail::item_part(std::declval<const detail::QueryTerm<Terms>&>(),
                                                            Entity{}, detail::QueryTicks{})...));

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
        Item operator*() const { return q_->fetch(q_->candidate(at_)); }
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
            while (at_ < q_->candidates_ && !q_->accepts(at_))
                ++at_;
        }
        const Query* q_ = nullptr;
        std::size_t at_ = 0;
    };

    iterator begin() const { return iterator{this, 0}; }
    iterator end() const { return iterator{this, candidates_}; }

    bool contains(Entity e) const { return possible_ && world_->is_alive(e) && matches(e.index); }
    Found get(Entity e) const
    {
        if (!contains(e))
            return Found{};
        return found(fetch(e));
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

    // Component types read and written, for the system's declared access.
    static void declare(Access& access)
    {
        (declare_term<Terms>(access), ...);
    }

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
        if (driver_)
            driver_entities_ = driver_->entities();
        candidates_ = driver_ ? driver_entities_.size() : world_->entities().capacity();
    }
    void consider(const StorageBase* store)
    {
        if (store && (!driver_ || store->size() < driver_->size()))
            driver_ = store;
    }
    Entity candidate(std::size_t at) const
    {
        return driver_ ? driver_entities_[at] : world_->entities().at(static_cast<std::uint32_t>(at));
    }
    bool accepts(std::size_t at) const
    {
        if (!driver_ && !world_->entities().alive_at(static_cast<std::uint32_t>(at)))
            return false;
        return matches(candidate(at).index);
    }
    bool matches(std::uint32_t index) const
    {
        return std::apply([&](const auto&... term) { return (term.matches(index, ticks_) && ...); }, terms_);
    }
    Item fetch(Entity e) const
    {
        Tuple parts = std::apply(
            [&](const auto&... term) { return std::tuple_cat(detail::item_part(term, e, ticks_)...); }, terms_);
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
    std::span<const Entity> driver_entities_;
    std::size_t candidates_ = 0;
};

} // namespace core
