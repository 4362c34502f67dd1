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
// components of a queried type while iterating (collect the entities first; systems use Commands):
// an iteration reads the stores' tables as they were when it began.
#include <algorithm>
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

inline constexpr std::uint32_t absent = absent_position;

template <class>
inline constexpr bool unsupported = false;

template <class T>
struct QueryTerm {
    static_assert(unsupported<T>, "query terms are Entity, const C&, C&, Mut<C>, Maybe<const C&>, Maybe<C&>, "
                                  "With<C>, Without<C>, Added<C>, Changed<C>");
};

// Terms bound to one component's store. Matching works in two steps: probe() finds the dense
// position (once per candidate), accept() decides on it, get() reads through it. All three work on
// a view of the store taken when a loop starts, so the loop reads the store's tables once. A store
// that does not exist is seen as an empty one. Only required terms drive iteration.
template <class C>
struct StoreView {
    SparseIndex::View sparse;
    typename Storage<C>::ValueView values;
    StorageBase::TicksView ticks;
};

// A term that marks every item it yields changed readies the store's ticks for that when a loop
// starts, so the loop marks with a plain store. When such a term drives each() and nothing else in
// the query can turn a candidate down, every position of its store is yielded: the loop then marks
// a run at a time once fn has seen it (a page that shares one pair keeps it, marked), and the store
// is not readied.
//
// A term that can drive also reads its store a run at a time: positions that lie in one page of
// every table of the store (values, ticks, entity indices), reached through plain pointers. Such a
// term has accept_in/get_in beside accept/get, taking the run and the offset in it.
template <class C, bool Required, bool MarksItems = false>
struct StoreTerm {
    using Component = C;
    using View = StoreView<C>;
    static constexpr bool can_drive = Required;
    static constexpr unsigned run_shift = std::min(Storage<C>::value_shift, StorageBase::slot_shift);
    struct Run {
        C* values;
        TickPages::View::Run ticks;
    };
    // The run that starts at position `first` (a multiple of 2^run_shift).
    static Run run_from(const View& v, std::size_t first)
    {
        constexpr std::size_t value_mask = (std::size_t{1} << Storage<C>::value_shift) - 1;
        return Run{v.values.page(first >> Storage<C>::value_shift) + (first & value_mask), v.ticks.run_from(first)};
    }
    Storage<C>* store = nullptr;
    void bind(World& world) { store = world.storage_if<C>(); }
    const StorageBase* driver() const { return Required ? store : nullptr; }
    View view(const QueryTicks& t, bool marks_each = true) const
    {
        if (!store)
            return View{};
        if constexpr (MarksItems)
            if (marks_each)
                store->ready_to_mark(t.this_run);
        return View{store->sparse_view(), store->value_view(), store->ticks_view()};
    }
    static std::uint32_t probe(const View& v, std::uint32_t index) { return v.sparse.find(index); }
};

template <class C>
struct QueryTerm<const C&> : StoreTerm<C, true> {
    static constexpr bool yields = true, required = true, writes = false;
    using Item = const C&;
    using Run = typename StoreTerm<C, true>::Run;
    static bool accept(const StoreView<C>&, std::uint32_t d, const QueryTicks&) { return d != absent; }
    static Item get(const StoreView<C>& v, std::uint32_t, std::uint32_t d, const QueryTicks&) { return v.values[d]; }
    static bool accept_in(const Run&, std::size_t, const QueryTicks&) { return true; }
    static Item get_in(const StoreView<C>&, const Run& r, std::size_t i, std::uint32_t, const QueryTicks&)
    {
        return r.values[i];
    }
};

template <class C>
struct QueryTerm<C&> : StoreTerm<C, true, true> {
    static constexpr bool yields = true, required = true, writes = true;
    using Item = C&;
    static bool accept(const StoreView<C>&, std::uint32_t d, const QueryTicks&) { return d != absent; }
    static Item get(const StoreView<C>& v, std::uint32_t, std::uint32_t d, const QueryTicks& t)
    {
        v.ticks.set_changed_ready(d, t.this_run);
        return v.values[d];
    }
    using Run = typename StoreTerm<C, true, true>::Run;
    static bool accept_in(const Run&, std::size_t, const QueryTicks&) { return true; }
    static Item get_in(const StoreView<C>&, const Run& r, std::size_t i, std::uint32_t, const QueryTicks& t)
    {
        r.ticks.set_changed_ready(i, t.this_run);
        return r.values[i];
    }
    // For a loop that marks its runs whole (see StoreTerm).
    static constexpr bool marks_by_run = true;
    static Item get_unmarked_in(const Run& r, std::size_t i) { return r.values[i]; }
};

template <class C>
struct QueryTerm<Mut<C>> : StoreTerm<C, true> {
    static constexpr bool yields = true, required = true, writes = true;
    using Item = Mut<C>;
    static bool accept(const StoreView<C>&, std::uint32_t d, const QueryTicks&) { return d != absent; }
    static Item get(const StoreView<C>& v, std::uint32_t, std::uint32_t d, const QueryTicks& t)
    {
        return Mut<C>(&v.values[d], TicksRef(*v.ticks.owner, d), t.last_run, t.this_run);
    }
    using Run = typename StoreTerm<C, true>::Run;
    static bool accept_in(const Run&, std::size_t, const QueryTicks&) { return true; }
    static Item get_in(const StoreView<C>& v, const Run& r, std::size_t i, std::uint32_t d, const QueryTicks& t)
    {
        return Mut<C>(&r.values[i], TicksRef(*v.ticks.owner, d), t.last_run, t.this_run);
    }
};

template <class C>
struct QueryTerm<Maybe<const C&>> : StoreTerm<C, false> {
    static constexpr bool yields = true, required = false, writes = false, takes_all = true;
    using Item = const C*;
    static bool accept(const StoreView<C>&, std::uint32_t, const QueryTicks&) { return true; }
    static Item get(const StoreView<C>& v, std::uint32_t, std::uint32_t d, const QueryTicks&)
    {
        return d == absent ? nullptr : &v.values[d];
    }
};

template <class C>
struct QueryTerm<Maybe<C&>> : StoreTerm<C, false, true> {
    static constexpr bool yields = true, required = false, writes = true, takes_all = true;
    using Item = C*;
    static bool accept(const StoreView<C>&, std::uint32_t, const QueryTicks&) { return true; }
    static Item get(const StoreView<C>& v, std::uint32_t, std::uint32_t d, const QueryTicks& t)
    {
        if (d == absent)
            return nullptr;
        v.ticks.set_changed_ready(d, t.this_run);
        return &v.values[d];
    }
};

template <>
struct QueryTerm<Entity> {
    static constexpr bool yields = true, required = false, writes = false, takes_all = true;
    using Component = void;
    using View = const Entities*;
    static constexpr bool can_drive = false;
    using Item = Entity;
    const Entities* entities = nullptr;
    void bind(World& world) { entities = &world.entities(); }
    const StorageBase* driver() const { return nullptr; }
    View view(const QueryTicks&, bool = true) const { return entities; }
    static std::uint32_t probe(View, std::uint32_t) { return 0; }
    static bool accept(View, std::uint32_t, const QueryTicks&) { return true; }
    // Built here, from the index, only for queries that ask for it.
    static Item get(View v, std::uint32_t index, std::uint32_t, const QueryTicks&) { return v->at(index); }
};

template <class C>
struct QueryTerm<With<C>> : StoreTerm<C, true> {
    static constexpr bool yields = false, required = true, writes = false;
    static bool accept(const StoreView<C>&, std::uint32_t d, const QueryTicks&) { return d != absent; }
    static bool accept_in(const typename StoreTerm<C, true>::Run&, std::size_t, const QueryTicks&) { return true; }
};

template <class C>
struct QueryTerm<Without<C>> : StoreTerm<C, false> {
    static constexpr bool yields = false, required = false, writes = false;
    static bool accept(const StoreView<C>&, std::uint32_t d, const QueryTicks&) { return d == absent; }
};

template <class C>
struct QueryTerm<Added<C>> : StoreTerm<C, true> {
    static constexpr bool yields = false, required = true, writes = false;
    static bool accept(const StoreView<C>& v, std::uint32_t d, const QueryTicks& t)
    {
        return d != absent && v.ticks[d].is_added(t.last_run, t.this_run);
    }
    static bool accept_in(const typename StoreTerm<C, true>::Run& r, std::size_t i, const QueryTicks& t)
    {
        return r.ticks[i].is_added(t.last_run, t.this_run);
    }
};

template <class C>
struct QueryTerm<Changed<C>> : StoreTerm<C, true> {
    static constexpr bool yields = false, required = true, writes = false;
    static bool accept(const StoreView<C>& v, std::uint32_t d, const QueryTicks& t)
    {
        return d != absent && v.ticks[d].is_changed(t.last_run, t.this_run);
    }
    static bool accept_in(const typename StoreTerm<C, true>::Run& r, std::size_t i, const QueryTicks& t)
    {
        return r.ticks[i].is_changed(t.last_run, t.this_run);
    }
};

template <class Term>
auto item_part(const typename Term::View& view, std::uint32_t index, std::uint32_t d, const QueryTicks& t)
{
    if constexpr (Term::yields)
        return std::tuple<typename Term::Item>(Term::get(view, index, d, t));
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
    using Views = std::tuple<typename detail::QueryTerm<Terms>::View...>;
    using Dense = std::array<std::uint32_t, N>;
    using Tuple = decltype(std::tuple_cat(detail::item_part<detail::QueryTerm<Terms>>(
        std::declval<const typename detail::QueryTerm<Terms>::View&>(), std::uint32_t{}, std::uint32_t{},
        detail::QueryTicks{})...));
    using TermSlots = std::make_index_sequence<N>;
    // The driver slot that means: no store drives, every live entity is a candidate.
    static constexpr std::size_t all_entities = N;

    // A matching candidate: its position among the candidates, its entity index, its positions in
    // the terms' stores.
    struct Match {
        std::uint32_t position;
        std::uint32_t index;
        Dense dense;
    };
    struct Batch {
        static constexpr std::size_t capacity = 32;
        std::array<Match, capacity> matches;
        std::size_t count = 0;
    };

public:
    // What iteration yields: the item itself for one item term, else a tuple.
    using Item = typename detail::Unwrap<Tuple>::type;
    // What get()/single() give: a pointer for a single reference item, else an optional.
    using Found = std::conditional_t<std::is_reference_v<Item>, std::remove_reference_t<Item>*, std::optional<Item>>;

    Query(World& world, Tick last_run, Tick this_run) : world_(&world), ticks_{last_run, this_run}
    {
        std::apply([&](auto&... term) { (term.bind(world), ...); }, terms_);
        possible_ = std::apply([](const auto&... term) { return (usable(term) && ...); }, terms_);
        pick_driver(TermSlots{});
    }
    // A query seen from outside a system: everything counts as changed since tick 0.
    explicit Query(World& world) : Query(world, 0, world.change_tick()) {}

    // Range-for iteration finds matches in batches, with the same tight loop as each(), and then
    // yields them one by one: the search is not resumed for every item.
    class iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Query* q, std::size_t at) : q_(q), at_(at), views_(q->views()) { refill(); }
        Item operator*() const
        {
            const Match& m = batch_.matches[next_];
            return q_->fetch(views_, m.index, m.dense, TermSlots{});
        }
        iterator& operator++()
        {
            if (++next_ == batch_.count)
                refill();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& other) const { return position() == other.position(); }

    private:
        void refill()
        {
            next_ = 0;
            at_ = q_->find_matches(views_, at_, batch_);
        }
        // The candidate position of the current item; past the end when done.
        std::size_t position() const
        {
            return next_ < batch_.count ? batch_.matches[next_].position : SIZE_MAX;
        }
        const Query* q_ = nullptr;
        std::size_t at_ = 0; // where the next batch's search starts
        Views views_{};      // taken when the iteration starts
        Batch batch_;
        std::size_t next_ = 0;
    };

    iterator begin() const { return iterator{this, 0}; }
    iterator end() const { return iterator{this, candidates_}; }

    bool contains(Entity e) const
    {
        Dense dense{};
        return possible_ && world_->is_alive(e) && matches<all_entities>(views(), e.index, 0, dense, TermSlots{});
    }
    Found get(Entity e) const
    {
        const Views v = views();
        Dense dense{};
        if (!possible_ || !world_->is_alive(e) || !matches<all_entities>(v, e.index, 0, dense, TermSlots{}))
            return Found{};
        return found(fetch(v, e.index, dense, TermSlots{}));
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
    // a tuple. Faster than the range-for form: one loop over views taken once, so fn must not add
    // or remove components of the queried types.
    template <class F>
    void each(F&& fn) const
    {
        with_driver([&](auto driver) {
            constexpr std::size_t D = decltype(driver)::value;
            if constexpr (D == all_entities) {
                const Views v = views();
                Dense dense{};
                walk<D>(v, 0, [&](std::uint32_t position, std::uint32_t index) {
                    if (matches<D>(v, index, position, dense, TermSlots{})) {
                        if constexpr (std::tuple_size_v<Tuple> == 1)
                            fn(fetch(v, index, dense, TermSlots{}));
                        else
                            std::apply(fn, fetch(v, index, dense, TermSlots{}));
                    }
                    return false;
                });
            } else if constexpr (marks_by_run<D>()) {
                each_in_runs<D>(views<D>(), fn);
            } else {
                each_in_runs<D>(views(), fn);
            }
        });
    }

    // Component types read and written, for the system's declared access.
    static void declare(Access& access) { (declare_term<Terms>(access), ...); }

private:
    template <std::size_t I>
    using TermAt = std::tuple_element_t<I, Parts>;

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
    template <class F>
    static void call(F& fn, Tuple&& parts)
    {
        if constexpr (std::tuple_size_v<Tuple> == 1)
            fn(std::get<0>(std::move(parts)));
        else
            std::apply(fn, std::move(parts));
    }
    static Found found(Item item)
    {
        if constexpr (std::is_reference_v<Item>)
            return &item;
        else
            return Found{std::move(item)};
    }

    // The views of every term; the term in slot `MarkedByRun`, if any, is left to mark its runs.
    template <std::size_t MarkedByRun = all_entities>
    Views views() const
    {
        return [this]<std::size_t... I>(std::index_sequence<I...>) {
            return Views{std::get<I>(terms_).view(ticks_, I != MarkedByRun)...};
        }(TermSlots{});
    }
    template <class Term>
    static constexpr bool takes_every_candidate()
    {
        if constexpr (requires { Term::takes_all; })
            return Term::takes_all;
        else
            return false;
    }
    // Whether each() driven by slot D yields every position of D's store and D marks what it
    // yields: then it marks a run at a time (see StoreTerm).
    template <std::size_t D>
    static constexpr bool marks_by_run()
    {
        if constexpr (requires { TermAt<D>::marks_by_run; })
            return []<std::size_t... I>(std::index_sequence<I...>) {
                return ((I == D || takes_every_candidate<TermAt<I>>()) && ...);
            }(TermSlots{});
        else
            return false;
    }

    // Drives iteration from the smallest store a match needs, or from all entities.
    template <std::size_t... I>
    void pick_driver(std::index_sequence<I...>)
    {
        driver_slot_ = all_entities;
        if (!possible_) {
            candidates_ = 0;
            return;
        }
        std::size_t smallest = 0;
        auto consider = [&](std::size_t slot, const StorageBase* store) {
            if (store && (driver_slot_ == all_entities || store->size() < smallest)) {
                driver_slot_ = slot;
                smallest = store->size();
            }
        };
        (consider(I, std::get<I>(terms_).driver()), ...);
        candidates_ = driver_slot_ == all_entities ? world_->entities().capacity() : smallest;
    }

    // Calls f with the driver slot as a compile-time constant, so the loops built on it know which
    // store they walk and skip probing it.
    template <class F>
    void with_driver(F&& f) const
    {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            if (!(drive_from<I>(f) || ...))
                f(std::integral_constant<std::size_t, all_entities>{});
        }(TermSlots{});
    }
    template <std::size_t I, class F>
    bool drive_from(F& f) const
    {
        if constexpr (TermAt<I>::can_drive) {
            if (driver_slot_ == I) {
                f(std::integral_constant<std::size_t, I>{});
                return true;
            }
        }
        return false;
    }

    // Fills `batch` with the next matches from candidate `at` on; returns where the search goes on.
    std::size_t find_matches(const Views& v, std::size_t at, Batch& batch) const
    {
        batch.count = 0;
        with_driver([&](auto driver) {
            constexpr std::size_t D = decltype(driver)::value;
            Dense dense{};
            at = walk<D>(v, at, [&](std::uint32_t position, std::uint32_t index) {
                if (!matches<D>(v, index, position, dense, TermSlots{}))
                    return false;
                batch.matches[batch.count] = Match{position, index, dense};
                return ++batch.count == Batch::capacity;
            });
        });
        return at < candidates_ ? at + 1 : at;
    }
    // Offers the candidates from `at` on to `visit(position, index)` until it returns true; returns
    // where it stopped. Driven by a store, the walk reads the store's index pages in order.
    template <std::size_t D, class Visit>
    std::size_t walk(const Views&, std::size_t at, Visit&& visit) const
    {
        if constexpr (D == all_entities) {
            const Entities& entities = world_->entities();
            for (; at < candidates_; ++at) {
                const auto index = static_cast<std::uint32_t>(at);
                if (entities.alive_at(index) && visit(index, index))
                    break;
            }
        } else {
            constexpr std::size_t page_size = StorageBase::index_page_size;
            const StorageBase::IndexView indices = std::get<D>(terms_).store->index_view();
            const std::size_t end = candidates_;
            while (at < end) {
                const std::uint32_t* page = indices.page(at / page_size);
                const std::size_t page_end = std::min(end, (at / page_size + 1) * page_size);
                for (; at < page_end; ++at)
                    if (visit(static_cast<std::uint32_t>(at), page[at % page_size]))
                        return at;
            }
        }
        return at;
    }
    // each() driven by store D: a run at a time, the driver read through the run's pointers, the
    // other terms probed by entity index.
    template <std::size_t D, class F>
    void each_in_runs(const Views& v, F& fn) const
    {
        using Driver = TermAt<D>;
        constexpr std::size_t run_size = std::size_t{1} << Driver::run_shift;
        constexpr std::size_t index_mask = StorageBase::index_page_size - 1;
        const StorageBase::IndexView indices = std::get<D>(terms_).store->index_view();
        const auto& driver_view = std::get<D>(v);
        Dense dense{};
        for (std::size_t first = 0; first < candidates_; first += run_size) {
            const typename Driver::Run run = Driver::run_from(driver_view, first);
            const std::uint32_t* index = indices.page(first >> StorageBase::slot_shift) + (first & index_mask);
            const std::size_t count = std::min(run_size, candidates_ - first);
            if constexpr (marks_by_run<D>()) {
                for (std::size_t i = 0; i < count; ++i) {
                    matches_in<D>(v, run, i, index[i], static_cast<std::uint32_t>(first + i), dense, TermSlots{});
                    call(fn, fetch_in<D, true>(v, run, i, index[i], dense, TermSlots{}));
                }
                std::get<D>(terms_).store->set_changed_run(first, count, ticks_.this_run);
                continue;
            }
            for (std::size_t i = 0; i < count; ++i) {
                const auto position = static_cast<std::uint32_t>(first + i);
                if (matches_in<D>(v, run, i, index[i], position, dense, TermSlots{}))
                    call(fn, fetch_in<D>(v, run, i, index[i], dense, TermSlots{}));
            }
        }
    }
    template <std::size_t D, class Run, std::size_t... I>
    bool matches_in(const Views& v, const Run& run, std::size_t i, std::uint32_t index, std::uint32_t position,
                    Dense& dense, std::index_sequence<I...>) const
    {
        return (accept_one<D, I>(v, run, i, index, position, dense) && ...);
    }
    template <std::size_t D, std::size_t I, class Run>
    bool accept_one(const Views& v, const Run& run, std::size_t i, std::uint32_t index, std::uint32_t position,
                    Dense& dense) const
    {
        if constexpr (I == D) {
            dense[I] = position;
            return TermAt<I>::accept_in(run, i, ticks_);
        } else {
            dense[I] = TermAt<I>::probe(std::get<I>(v), index);
            return TermAt<I>::accept(std::get<I>(v), dense[I], ticks_);
        }
    }
    // With `Unmarked`, the driver's part is not marked here (its loop marks the run).
    template <std::size_t D, bool Unmarked = false, class Run, std::size_t... I>
    Tuple fetch_in(const Views& v, const Run& run, std::size_t i, std::uint32_t index, const Dense& dense,
                   std::index_sequence<I...>) const
    {
        return std::tuple_cat(part_in<D, I, Unmarked>(v, run, i, index, dense)...);
    }
    template <std::size_t D, std::size_t I, bool Unmarked, class Run>
    auto part_in(const Views& v, const Run& run, std::size_t i, std::uint32_t index, const Dense& dense) const
    {
        if constexpr (I == D && TermAt<I>::yields && Unmarked)
            return std::tuple<typename TermAt<I>::Item>(TermAt<I>::get_unmarked_in(run, i));
        else if constexpr (I == D && TermAt<I>::yields)
            return std::tuple<typename TermAt<I>::Item>(TermAt<I>::get_in(std::get<I>(v), run, i, dense[I], ticks_));
        else
            return detail::item_part<TermAt<I>>(std::get<I>(v), index, dense[I], ticks_);
    }

    // Probes every term but the driving one, whose dense position is `at`.
    template <std::size_t D, std::size_t... I>
    bool matches(const Views& v, std::uint32_t index, std::uint32_t at, Dense& dense, std::index_sequence<I...>) const
    {
        return ((dense[I] = I == D ? at : TermAt<I>::probe(std::get<I>(v), index),
                 TermAt<I>::accept(std::get<I>(v), dense[I], ticks_)) &&
                ...);
    }
    template <std::size_t... I>
    Item fetch(const Views& v, std::uint32_t index, const Dense& dense, std::index_sequence<I...>) const
    {
        Tuple parts = std::tuple_cat(detail::item_part<TermAt<I>>(std::get<I>(v), index, dense[I], ticks_)...);
        if constexpr (std::tuple_size_v<Tuple> == 1)
            return std::get<0>(std::move(parts));
        else
            return parts;
    }

    World* world_;
    detail::QueryTicks ticks_;
    Parts terms_;
    bool possible_ = true;
    std::size_t driver_slot_ = all_entities;
    std::size_t candidates_ = 0;
};

} // namespace core
