// Figures for the engine core: query iteration (range-for and each), creation, spawn/despawn (also
// with many registered types), memory per entity, filtered queries, messages and the fixed cost of a
// schedule run.
//
// The schedule and creation cases each have a plain reference beside them (a loop of the same
// function calls through pointers; a flat free-list allocator). EnTT is not packaged in this Debian
// (no libentt-dev), so the plain references stand in for it. Fastest of five on the shared 16-core
// machine, before and after in turn:
// - 50 empty systems: 0.17-0.21 us against the loop's 0.11-0.13 (1.5-1.6x, load 15-35), then
//   0.14-0.15 us (1.4x) once a parameterless function system was called straight from the
//   schedule. Now consecutive parameterless functions run as one batch that moves the world's tick
//   once, and finding and putting back a schedule costs no out-of-line calls: 0.11-0.13 us against
//   the loop's 0.09-0.13, 0.93-1.15x pinned to one core (once 1.26x) and 1.05-1.3x unpinned (load
//   18-41; before, at load 5: 0.20-0.22 us, 1.7-2.0x).
// - Creation with recycled ids: 1.05-1.1x the free list pinned, up to 1.6x unpinned (load 15-35);
//   at load 5 the same code measured 213-274 us against 129-148 (1.65-1.85x pinned). Reusing an id
//   is now inline and keeps no separate count of the living: 129-166 us (1.5-1.8x faster), against
//   the free list's 91-135, 1.3-1.4x pinned and 1.1x unpinned (load 18-41). The free list now makes
//   a new index when it is empty, as any allocator must: without that path the compiler held the
//   whole allocator in registers (it did not get slower for it: 159-180 us before, 91-135 after).
//   The two loops now differ by one load (the page of the id's word), and the figure swings with
//   where the binary and the heap put the loop and the arrays: hand-built binaries of the same
//   code measured 0.9-1.1x and, with the words in one flat vector, 1.0-1.8x.
//   The words are now one flat vector (nothing holds their addresses, so growing may move them):
//   the id's page is no longer loaded and the two loops compile to the same instructions. Fastest
//   of three, three rounds each, the old and new binaries in turn: pinned, load 13-22, before
//   151-174 us against the free list's 98-125 (1.4-1.7x), after 158-177 against 138-177
//   (0.96-1.3x); unpinned, load 13-20, before 152-159 against 104-122 (1.3-1.5x), after 158-180
//   against 138-160 (1.06-1.2x). Creation itself took the same time in both binaries; the free
//   list's loop, the same code in both, ran 100 us in one and 150 in the other. What is left of
//   the gap is where the linker and the heap put the two loops, not work one does and the other
//   does not.
// A million entities of two components are created in 39 ms and 100,000
// spawned and despawned in 4.1 ms (load 30). Despawning an entity without a parent no longer builds
// an empty optional (its byte-wise copy stalled each despawn: 46 % of the recycled case's untimed
// part before, 9 % after).
// Later, with perf and a harness that runs both allocators in turn in one process over six heap
// placements: the free list's word is read, or-ed and written back while the next entry of the
// list is read, and how long that takes depends on where the heap puts the arrays (99-194 us by
// placement; most likely reads held back by writes whose addresses match in the low bits). The
// world's free list now holds the whole id to hand out (index and next generation, 8 bytes), so
// reuse reads one entry and only writes the word, with no read of the word to wait on: 82-154 us
// in the same harness at every placement, 0.46-0.89x the free list beside it (load 14-22). A batch
// of parameterless systems no longer stores a run tick for each (nothing of theirs reads it), and
// the batch loop is inline in the run. Medians of seven repetitions, CPU time, pinned, old and
// new binaries in turn on a machine loaded 4-50 by other work (each a separate run): creation
// before 0.95-1.19x the free list in 6 runs of 9 (1.22, 1.34 and 1.6 in three); after 0.61-1.0x in
// 8 of 11, and 1.35-1.69x in three, each a run where the free list took 96-102 us against its usual
// 147-188 while this case took 138-172 (93-109 at best). The free list's own placement and the
// machine's load still decide the figure more than the code does, so "within 1.2x" holds most of
// the time, not every time. The calmest pair (load 4-6): creation 173 us against 142 (1.22x)
// before, 97 against 106 (0.92x) after; 50 empty systems 1.17x before, 1.03x after. 50 empty
// systems over all runs: before 1.09-1.33x the plain loop (above 1.2 in 6 of 9), after
// 0.87-1.19x in 10 of 11 (1.27 once, at load 46). The price: each freed id now takes 8 bytes in
// the list instead of 4, and despawning with thirty types took 12-28 % longer in five paired runs
// (5.2 -> 6.0, 11.9 -> 14.7, 13.2 -> 14.8 ms at load 5.5, 8.5 -> 10.3 and 8.2 -> 10.5 at load 17;
// under perf both took 10.3-10.4 ms and freeing an id is not among the costs, so most likely the
// untimed spawn's wider read of the list leaves less of the thirty stores in the cache); spawning
// and despawning together stayed the same (4.8-10.9 ms in both).
// Then, on why some runs were slow. This virtual machine gives perf no hardware counters (cycles
// and cache misses "not supported"); page faults came to 0.25-0.5 per iteration on either side,
// about a microsecond of 100. A compute-bound spin timed beside the loops stayed within 5 % while
// they swung: with the arrays left where they were, the world's creation went from 123 to 68 us
// within seconds, and one run's seven repetitions of it ranged 76-135 us (the free list's 87-162).
// So these memory-bound loops run as fast as the other work on the machine lets them (four
// GPU-heavy tours beside, load 6-100), changing from second to second, and the two separate cases,
// half a minute apart, compared two moments: eleven runs of their unchanged code gave 0.55-1.49x
// (1.49 in a run whose seven repetitions of the world's case ranged 92-166 us). The side-by-side
// cases give the engine and its reference a turn each per iteration, order alternating; a turn
// first settles the caches on its own data with an untimed round (without it the free list, whose
// release is short, paid for the world's footprint) and both run the very same out-of-line loops as
// the separate cases (inlined into the pairing, the free list's loop ran 130-170 us against 90-150
// in its own case at the same time, which had flattered the world: 0.56-0.78x). Pinned with taskset
// to one core, CPU time, one process a run: before (11 runs, medians of 7, load 6.5-17) creation
// 0.67-0.98x and 50 empty systems 1.01-1.35x (over 1.2 in three), both from the separate cases;
// after, with the same core code (11 runs, medians of 5 at 0.2 s, load 48-90), side by side:
// creation 0.72-0.85x (repetitions 0.68-0.94; the separate cases in the same runs 0.55-1.04x), 50
// empty systems 0.90-1.11x (repetitions 0.89-1.12; separate 0.89-1.21x). The schedule's fixed part
// (find, run, put back) costs 8-11 ns of its 100-145; where address randomization puts code and
// data moves its ratio too (five processes each: 0.81-1.13x randomized, 0.91-0.97x under setarch
// -R).
// Writing one component of a million entities in a system and despawning a million, each side by
// side with a plain loop over flat arrays of the same data (the component and a change tick pair
// per entity; for despawning also the id words, a free list, the sparse and dense arrays of two
// components, removed as a swap with the last). Medians of 30 and 8 iterations, five repetitions,
// the old and new core in turn in one sitting, load 58-88 on 16 cores (a build of this tree among
// the other work):
// - Writing, before: 1.02-1.04x the plain loop with the store's pages still sharing their spawn
//   tick pair, 1.00-1.02x with a pair per component. A loop whose C& term drives and that nothing
//   else can narrow yields every position of the store, so it now marks a run at a time once fn
//   has seen it (a shared page's one pair; a page of pairs by a plain fill), and a page whose pairs
//   come out of that all alike shares one pair again. After: 0.47-0.51x and 0.46-0.48x (about
//   0.6 ms a write of the million against the loop's 1.3-1.5); the written store keeps 44.4 bytes
//   an entity, as one never written (52.4 before).
// - Despawning one by one, before: 2.58-2.66x the plain loop from the first spawned (the last of
//   each store moves into the gap), 3.85-3.93x from the last spawned (9.0-9.8 and 5.0-5.3 ms for
//   the loop). Each despawn now passes the entity's index to the stores' removal instead of reading
//   it back, looks at the hierarchy's stores only when the entity has a parent or children, and
//   frees the id without checking it again: 2.10-2.37x and 2.69-3.54x. The rest is the type-erased
//   removal itself (a virtual call a store, paged tables), which the inlined loop of two known
//   arrays does not pay. despawn_many (the map unload's) takes the entities without parent or
//   children out a store at a time and empties a store whole, keeping its pages, when they were
//   all it held: 8-10 ms against the one-by-one loop's 10-12.5 beside it, 0.81-0.91x.
// - Despawning one by one, on another machine at load 1 (16 cores, pinned, medians of 5, two
//   sittings each, before and after in turn): before, 2.70-2.85x from the first spawned and
//   4.06-4.21x from the last (3.3 ms for the loop), despawn_many 0.85-0.88x. A despawn of an entity
//   in no hierarchy now only frees its id; its components leave the stores at the next look into
//   one (or flush()), all the entities despawned since then together, a store at a time, as
//   despawn_many does, and a store holding only those is emptied whole. After: 0.77-0.80x from the
//   first spawned, 1.47-1.51x from the last, despawn_many 0.77-0.80x. From the last spawned the
//   plain loop moves nothing and only shortens its arrays; the world frees the ids about as fast,
//   and its settling still reads every despawned entity's index once per store to learn that none
//   is left alive (about 2 ms of the million's 5), which keeps that order over 1.2x. Writing, in
//   the same sittings: 0.81-0.92x before, 0.66-0.90x after.
// - A world left with no entity alive (as here, the million its only entities) now empties every
//   store whole without reading it. Three sittings, pinned, medians of 5, load 11-45: from the
//   last spawned 1.02-1.09x the plain loop (1.66x beside it without that), from the first
//   0.52-0.53x, despawn_many 0.48-0.51x, writing 0.70-1.01x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <time.h>

#include "core/app.hpp"

namespace {

using namespace core;

struct Position {
    float x = 0, y = 0, z = 0;
};
struct Velocity {
    float x = 1, y = 0, z = 0;
};
struct Rare {};
struct Ping {
    std::uint64_t n = 0;
};

void iterate_million_with_two_components(benchmark::State& state)
{
    World world;
    for (int i = 0; i < 1'000'000; ++i)
        world.spawn(Position{}, Velocity{});
    for (auto _ : state) {
        Query<Position&, const Velocity&> query(world);
        for (auto [p, v] : query) {
            p.x += v.x;
            p.y += v.y;
            p.z += v.z;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(iterate_million_with_two_components)->Unit(benchmark::kMillisecond);

void spawn_and_despawn_hundred_thousand(benchmark::State& state)
{
    World world;
    std::vector<Entity> spawned(100'000);
    for (auto _ : state) {
        for (Entity& e : spawned)
            e = world.spawn(Position{}, Velocity{});
        for (Entity e : spawned)
            world.despawn(e);
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(spawn_and_despawn_hundred_thousand)->Unit(benchmark::kMillisecond);

void query_filter_matching_one_percent(benchmark::State& state)
{
    World world;
    for (int i = 0; i < 1'000'000; ++i) {
        const Entity e = world.spawn(Position{}, Velocity{});
        if (i % 100 == 0)
            world.insert(e, Rare{});
    }
    for (auto _ : state) {
        Query<const Position&, With<Rare>> query(world);
        float sum = 0;
        for (const Position& p : query)
            sum += p.x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(query_filter_matching_one_percent)->Unit(benchmark::kMicrosecond);

// The same 1 % found through a Without filter, which cannot narrow the candidates.
void query_without_filter_matching_one_percent(benchmark::State& state)
{
    struct Common {};
    World world;
    for (int i = 0; i < 1'000'000; ++i) {
        const Entity e = world.spawn(Position{});
        if (i % 100 != 0)
            world.insert(e, Common{});
    }
    for (auto _ : state) {
        Query<const Position&, Without<Common>> query(world);
        float sum = 0;
        for (const Position& p : query)
            sum += p.x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(query_without_filter_matching_one_percent)->Unit(benchmark::kMillisecond);

void write_and_read_hundred_thousand_messages(benchmark::State& state)
{
    Messages<Ping> store;
    std::uint64_t cursor = 0;
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < 100'000; ++i)
            store.write(Ping{i});
        MessageReader<Ping> reader(store, cursor);
        std::uint64_t sum = 0;
        for (const Ping& p : reader.read())
            sum += p.n;
        benchmark::DoNotOptimize(sum);
        store.update();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(write_and_read_hundred_thousand_messages)->Unit(benchmark::kMillisecond);

// The same loop through internal iteration; in a system, the tick moves on every run, so the
// stores record every write (outside one, as in the loops above, the tick stands still).
void each_million_moving(benchmark::State& state, bool in_a_system)
{
    World world;
    for (int i = 0; i < 1'000'000; ++i)
        world.spawn(Position{}, Velocity{});
    for (auto _ : state) {
        const Tick this_run = in_a_system ? world.increment_change_tick() : world.change_tick();
        Query<Position&, const Velocity&> query(world, this_run - 1, this_run);
        query.each([](Position& p, const Velocity& v) {
            p.x += v.x;
            p.y += v.y;
            p.z += v.z;
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}

void each_million_with_two_components(benchmark::State& state)
{
    each_million_moving(state, false);
}
BENCHMARK(each_million_with_two_components)->Unit(benchmark::kMillisecond);

void each_million_with_two_components_in_a_system(benchmark::State& state)
{
    each_million_moving(state, true);
}
BENCHMARK(each_million_with_two_components_in_a_system)->Unit(benchmark::kMillisecond);

// One component written through a query, outside a system or in one (see each_million_moving).
void each_million_writing_one(benchmark::State& state, bool in_a_system)
{
    World world;
    for (int i = 0; i < 1'000'000; ++i)
        world.spawn(Position{});
    for (auto _ : state) {
        const Tick this_run = in_a_system ? world.increment_change_tick() : world.change_tick();
        Query<Position&> query(world, this_run - 1, this_run);
        query.each([](Position& p) { p.x += 1.0f; });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}

void each_million_with_one_component(benchmark::State& state)
{
    each_million_writing_one(state, false);
}
BENCHMARK(each_million_with_one_component)->Unit(benchmark::kMillisecond);

void each_million_with_one_component_in_a_system(benchmark::State& state)
{
    each_million_writing_one(state, true);
}
BENCHMARK(each_million_with_one_component_in_a_system)->Unit(benchmark::kMillisecond);

// The reference for the two above: the same write as a plain loop over one array of the component
// and one of its change ticks, each tick marked as the query marks it.
void plain_loop_million_with_one_component(benchmark::State& state)
{
    std::vector<Position> positions(1'000'000);
    std::vector<ChangeTicks> ticks(positions.size(), ChangeTicks::at(1));
    Tick tick = 1;
    for (auto _ : state) {
        ++tick;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            positions[i].x += 1.0f;
            ticks[i].set_changed(tick);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(plain_loop_million_with_one_component)->Unit(benchmark::kMillisecond);

// A join where one entity in ten has the second component.
void each_sparse_join_ten_percent(benchmark::State& state)
{
    World world;
    for (int i = 0; i < 1'000'000; ++i) {
        const Entity e = world.spawn(Position{});
        if (i % 10 == 0)
            world.insert(e, Velocity{});
    }
    for (auto _ : state) {
        Query<Position&, const Velocity&> query(world);
        query.each([](Position& p, const Velocity& v) { p.x += v.x; });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(each_sparse_join_ten_percent)->Unit(benchmark::kMillisecond);

void create_million_with_two_components(benchmark::State& state)
{
    for (auto _ : state) {
        World world;
        for (int i = 0; i < 1'000'000; ++i)
            world.spawn(Position{}, Velocity{});
        benchmark::DoNotOptimize(world.entity_count());
        state.PauseTiming(); // the world's release is not part of creating
        world.clear_all();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(create_million_with_two_components)->Unit(benchmark::kMillisecond);

// The world with 100,000 ids spawned and despawned once: every id it hands out next comes back
// from its free list.
void fill_free_list(World& world, std::vector<Entity>& spawned)
{
    for (Entity& e : spawned)
        e = world.spawn_empty();
    for (Entity e : spawned)
        world.despawn(e);
    world.flush();
}

// The reference for the world's creation with recycled ids: a plain id allocator, a free list of
// indices over one flat vector of generation words with each reused word marked alive, held in an
// object as a world holds its own; the least an allocator with reuse and liveness can cost. Like any allocator it makes a new
// index when the free list is empty (here never): without that path the compiler kept the whole
// allocator in registers for the loop, which no allocator that can grow allows.
struct PlainIds {
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> free_list;
    Entity allocate()
    {
        if (free_list.empty()) {
            words.push_back(0x8000'0001u);
            return Entity{static_cast<std::uint32_t>(words.size() - 1), 1};
        }
        const std::uint32_t index = free_list.back();
        free_list.pop_back();
        std::uint32_t& word = words[index];
        word |= 0x8000'0000u;
        return Entity{index, word & 0x7fff'ffffu};
    }
    void free(Entity e)
    {
        words[e.index] = e.generation + 1;
        free_list.push_back(e.index);
    }
};

// The timed loops of the creation cases, out of line so that each case runs the same code for them
// (inlined into each case, the same loop ran 90 us in one and 130 in another).
[[gnu::noinline]] void create_all(World& world, std::vector<Entity>& spawned)
{
    for (Entity& e : spawned)
        e = world.spawn_empty();
    benchmark::DoNotOptimize(spawned.data());
}

[[gnu::noinline]] void create_all(PlainIds& ids, std::vector<Entity>& spawned)
{
    for (Entity& e : spawned)
        e = ids.allocate();
    benchmark::DoNotOptimize(spawned.data());
}

// Creating 100,000 entities whose ids all come back from the free list: the world's 100,000 ids are
// spawned and despawned once outside the timing, and each run's entities despawned outside it too.
void create_hundred_thousand_with_recycled_ids(benchmark::State& state)
{
    World world;
    std::vector<Entity> spawned(100'000);
    fill_free_list(world, spawned);
    for (auto _ : state) {
        create_all(world, spawned);
        state.PauseTiming();
        for (Entity e : spawned)
            world.despawn(e);
        world.flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(create_hundred_thousand_with_recycled_ids)->Unit(benchmark::kMicrosecond);

// A free list of `count` indices, the lowest handed out first.
PlainIds plain_ids_all_free(std::uint32_t count)
{
    PlainIds ids;
    ids.words.assign(count, 1);
    for (std::uint32_t i = 0; i < count; ++i)
        ids.free_list.push_back(count - 1 - i);
    return ids;
}

// The reference case for the world's.
void plain_free_list_creating_hundred_thousand_recycled(benchmark::State& state)
{
    PlainIds ids = plain_ids_all_free(100'000);
    std::vector<Entity> spawned(100'000);
    for (auto _ : state) {
        create_all(ids, spawned);
        state.PauseTiming();
        for (const Entity e : spawned)
            ids.free(e);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(plain_free_list_creating_hundred_thousand_recycled)->Unit(benchmark::kMicrosecond);

// CPU time of the calling thread, in seconds.
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One side of the pairing below: five rounds of releasing what the last round created (untimed)
// and creating 100,000 recycled ids again, of which the last four are timed. The first round lets
// the caches settle on this side's own arrays after the other side's turn, so that each timed
// round, as in the separate cases, follows one of its own; four keeps both orders of reuse (each
// round hands the ids out in the reverse order of the last) equally often. Returns the seconds of
// one timed round, on average. `settle` finishes the release (the world's despawned components
// leave its stores), untimed too.
template <class Side, class Release, class Settle>
double recycled_turn(Side& side, std::vector<Entity>& spawned, Release release, Settle settle)
{
    static constexpr int timed_rounds = 4;
    double seconds = 0;
    for (int round = 0; round <= timed_rounds; ++round) {
        for (const Entity e : spawned)
            release(e);
        settle();
        const double start = thread_seconds();
        create_all(side, spawned);
        if (round > 0)
            seconds += thread_seconds() - start;
    }
    return seconds / timed_rounds;
}

// Gives the engine and its reference one turn each per iteration, who goes first alternating, and
// reports the engine's turn as the time, the reference's in `reference_us` and their ratio, the
// engine's total over the reference's (the CPU column counts the whole iteration: both turns and
// what they leave untimed). How fast this machine runs either side changes from second to second
// with what else it runs (the creation loops swing between 70 and 190 us, 50 empty calls between
// 0.09 and 0.14 us), and two separate cases run up to a minute apart; side by side, both meet the
// same moments alike. Each turn returns the seconds it measured.
template <class Engine, class Reference>
void side_by_side(benchmark::State& state, Engine engine_turn, Reference reference_turn)
{
    double engine_seconds = 0, reference_seconds = 0;
    bool engine_first = true;
    for (auto _ : state) {
        double engine_time = 0;
        if (engine_first) {
            engine_time = engine_turn();
            reference_seconds += reference_turn();
        } else {
            reference_seconds += reference_turn();
            engine_time = engine_turn();
        }
        engine_first = !engine_first;
        engine_seconds += engine_time;
        state.SetIterationTime(engine_time);
    }
    state.counters["reference_us"] =
        benchmark::Counter(reference_seconds * 1e6 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = reference_seconds > 0 ? engine_seconds / reference_seconds : 0.0;
}

// The two creation cases above side by side (see side_by_side and recycled_turn).
void recycled_creation_beside_plain_free_list(benchmark::State& state)
{
    World world;
    std::vector<Entity> in_world(100'000);
    fill_free_list(world, in_world);
    for (Entity& e : in_world)
        e = world.spawn_empty();
    PlainIds ids = plain_ids_all_free(100'000);
    std::vector<Entity> in_list(100'000);
    for (Entity& e : in_list)
        e = ids.allocate();
    const auto world_turn = [&] {
        return recycled_turn(world, in_world, [&](Entity e) { world.despawn(e); }, [&] { world.flush(); });
    };
    const auto list_turn = [&] {
        return recycled_turn(ids, in_list, [&](Entity e) { ids.free(e); }, [] {});
    };
    side_by_side(state, world_turn, list_turn);
    state.SetItemsProcessed(state.iterations() * 100'000);
}
// 100 iterations (400 timed rounds a side) take about 1.4 s, mostly in the world's untimed despawns.
BENCHMARK(recycled_creation_beside_plain_free_list)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

template <int N>
struct Filler {
    int value = N;
};

template <int... N>
void register_fillers(World& world, Entity holder, std::integer_sequence<int, N...>)
{
    (world.insert(holder, Filler<N>{}), ...);
}

// Despawning while 30 more component types have stores that hold none of the despawned entities.
void despawn_hundred_thousand_with_thirty_types(benchmark::State& state)
{
    World world;
    register_fillers(world, world.spawn_empty(), std::make_integer_sequence<int, 30>{});
    std::vector<Entity> spawned(100'000);
    for (auto _ : state) {
        state.PauseTiming();
        for (Entity& e : spawned)
            e = world.spawn(Position{}, Velocity{});
        state.ResumeTiming();
        for (Entity e : spawned)
            world.despawn(e);
        world.flush();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(despawn_hundred_thousand_with_thirty_types)->Unit(benchmark::kMillisecond);

// Bytes in use, from the heap and from blocks the allocator mapped on their own.
double heap_bytes_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// Heap bytes per entity of a million entities with two 12-byte components, spawned together and,
// when `written` is set, with every Position then written by a system. Components added together
// and unchanged since share their page's change tick pair; so do those a write over the whole store
// changed together, so both figures are the same. A page where some changed alone keeps a pair each.
void memory_per_entity(benchmark::State& state, bool written)
{
    double per_entity = 0;
    for (auto _ : state) {
        const double before = heap_bytes_in_use();
        World world;
        for (int i = 0; i < 1'000'000; ++i)
            world.spawn(Position{}, Velocity{});
        if (written) {
            const Tick this_run = world.increment_change_tick();
            Query<Position&> query(world, this_run - 1, this_run);
            query.each([](Position& p) { p.x += 1.0f; });
        }
        per_entity = (heap_bytes_in_use() - before) / 1e6;
        state.PauseTiming();
        world.clear_all();
        state.ResumeTiming();
    }
    state.counters["bytes_per_entity"] = per_entity;
}

void memory_per_entity_with_two_components(benchmark::State& state)
{
    memory_per_entity(state, false);
}
BENCHMARK(memory_per_entity_with_two_components)->Unit(benchmark::kMillisecond)->Iterations(3);

void memory_per_entity_with_one_of_two_components_written(benchmark::State& state)
{
    memory_per_entity(state, true);
}
BENCHMARK(memory_per_entity_with_one_of_two_components_written)->Unit(benchmark::kMillisecond)->Iterations(3);

template <int N>
void empty_system()
{
}

template <int... N>
void add_empty_systems(Schedule& schedule, std::integer_sequence<int, N...>)
{
    (schedule.add_systems(empty_system<N>), ...);
}

// The fixed cost of running a schedule of 50 systems that do nothing.
void run_fifty_empty_systems(benchmark::State& state)
{
    static constexpr ScheduleLabel bench_schedule{"BenchFrame"};
    World world;
    add_empty_systems(world.schedules().get_or_create(bench_schedule.name), std::make_integer_sequence<int, 50>{});
    for (auto _ : state)
        world.run_schedule(bench_schedule);
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(run_fifty_empty_systems)->Unit(benchmark::kMicrosecond);

template <int... N>
std::vector<void (*)()> empty_functions(std::integer_sequence<int, N...>)
{
    return {empty_system<N>...};
}

// Out of line so that both cases that use it run the same code (see create_all).
[[gnu::noinline]] void call_each(const std::vector<void (*)()>& functions)
{
    for (void (*function)() : functions) {
        benchmark::DoNotOptimize(function);
        function();
    }
}

// The reference for the above: the same 50 functions called through pointers in a plain loop, the
// least a run of them can cost.
void plain_loop_calling_fifty_empty_functions(benchmark::State& state)
{
    const std::vector<void (*)()> functions = empty_functions(std::make_integer_sequence<int, 50>{});
    for (auto _ : state)
        call_each(functions);
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(plain_loop_calling_fifty_empty_functions)->Unit(benchmark::kMicrosecond);

// Seconds of `runs` calls of `run`, after a tenth as many untimed ones that let the caches and the
// branch predictors settle on this side after the other's turn (see recycled_turn).
template <class Run>
double timed_runs(int runs, Run run)
{
    for (int i = 0; i < runs / 10; ++i)
        run();
    const double start = thread_seconds();
    for (int i = 0; i < runs; ++i)
        run();
    return thread_seconds() - start;
}

// The two schedule cases above side by side (see side_by_side), 1,000 runs a turn so that reading
// the clock stays a small part of it: a turn's microseconds are a run's nanoseconds.
void thousand_runs_of_fifty_empty_systems_beside_plain_loop(benchmark::State& state)
{
    static constexpr ScheduleLabel bench_schedule{"BenchFrame"};
    static constexpr int runs = 1000;
    World world;
    add_empty_systems(world.schedules().get_or_create(bench_schedule.name), std::make_integer_sequence<int, 50>{});
    const std::vector<void (*)()> functions = empty_functions(std::make_integer_sequence<int, 50>{});
    side_by_side(
        state, [&] { return timed_runs(runs, [&] { world.run_schedule(bench_schedule); }); },
        [&] { return timed_runs(runs, [&] { call_each(functions); }); });
    state.SetItemsProcessed(state.iterations() * runs * 50);
}
BENCHMARK(thousand_runs_of_fifty_empty_systems_beside_plain_loop)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Writing one component of a million entities in a system (the tick moves on every run, so every
// write is marked), side by side with the plain loop over an array of the same component and one
// of its change ticks (see side_by_side). With `own_ticks` set, every page of the store has a pair
// per component first (one component of each was written alone, a tick later), as the plain
// loop's array always has; otherwise the store's pages still share the pair they were spawned with.
[[gnu::noinline]] void write_each(World& world)
{
    const Tick this_run = world.increment_change_tick();
    Query<Position&> query(world, this_run - 1, this_run);
    query.each([](Position& p) { p.x += 1.0f; });
    benchmark::ClobberMemory();
}

struct PlainWrites {
    std::vector<Position> positions;
    std::vector<ChangeTicks> ticks;
    Tick tick = 1;
};

[[gnu::noinline]] void write_each(PlainWrites& plain)
{
    const Tick tick = ++plain.tick;
    for (std::size_t i = 0; i < plain.positions.size(); ++i) {
        plain.positions[i].x += 1.0f;
        plain.ticks[i].set_changed(tick);
    }
    benchmark::ClobberMemory();
}

void writing_one_of_a_million_beside_plain_loop(benchmark::State& state)
{
    static constexpr int runs = 10;
    const bool own_ticks = state.range(0) != 0;
    World world;
    std::vector<Entity> spawned(1'000'000);
    for (Entity& e : spawned)
        e = world.spawn(Position{});
    if (own_ticks) {
        world.increment_change_tick();
        for (std::size_t i = 0; i < spawned.size(); i += TickPages::page_size)
            world.get_mut<Position>(spawned[i]);
    }
    PlainWrites plain;
    plain.positions.resize(spawned.size());
    plain.ticks.assign(spawned.size(), ChangeTicks::at(1));
    side_by_side(
        state, [&] { return timed_runs(runs, [&] { write_each(world); }); },
        [&] { return timed_runs(runs, [&] { write_each(plain); }); });
    state.SetItemsProcessed(state.iterations() * runs * 1'000'000);
    state.SetLabel(own_ticks ? "own ticks" : "shared ticks");
}
BENCHMARK(writing_one_of_a_million_beside_plain_loop)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// The reference for despawning: the least a world of two components over flat arrays does to
// destroy one entity: check that it lives, take each component out of its dense array (the last
// one moves into its place), free the id.
template <class T>
struct PlainColumn {
    std::vector<std::uint32_t> sparse; // entity index -> dense position + 1, 0 when absent
    std::vector<std::uint32_t> indices;
    std::vector<T> values;
    std::vector<ChangeTicks> ticks;

    void add(std::uint32_t index, T value, Tick tick)
    {
        if (index >= sparse.size())
            sparse.resize(index + 1, 0);
        sparse[index] = static_cast<std::uint32_t>(indices.size() + 1);
        indices.push_back(index);
        values.push_back(value);
        ticks.push_back(ChangeTicks::at(tick));
    }
    void remove(std::uint32_t index)
    {
        const std::uint32_t slot = sparse[index];
        if (slot == 0)
            return;
        const std::size_t d = slot - 1;
        const std::size_t last = indices.size() - 1;
        if (d != last) {
            values[d] = values[last];
            ticks[d] = ticks[last];
            indices[d] = indices[last];
            sparse[indices[d]] = slot;
        }
        sparse[index] = 0;
        indices.pop_back();
        values.pop_back();
        ticks.pop_back();
    }
};

struct PlainWorld {
    PlainIds ids;
    PlainColumn<Position> positions;
    PlainColumn<Velocity> velocities;

    Entity spawn(Position position, Velocity velocity)
    {
        const Entity e = ids.allocate();
        positions.add(e.index, position, 1);
        velocities.add(e.index, velocity, 1);
        return e;
    }
    bool despawn(Entity e)
    {
        if (e.index >= ids.words.size() || ids.words[e.index] != (e.generation | 0x8000'0000u))
            return false;
        positions.remove(e.index);
        velocities.remove(e.index);
        ids.free(e);
        return true;
    }
};

[[gnu::noinline]] void despawn_all(World& world, const std::vector<Entity>& entities, bool together)
{
    if (together) {
        benchmark::DoNotOptimize(world.despawn_many(entities));
    } else {
        for (const Entity e : entities)
            world.despawn(e);
        // The components leave the stores at the next look into one: timed here.
        world.flush();
    }
    benchmark::ClobberMemory();
}

[[gnu::noinline]] void despawn_all(PlainWorld& world, const std::vector<Entity>& entities, bool)
{
    for (const Entity e : entities)
        world.despawn(e);
    benchmark::ClobberMemory();
}

// How the despawning pair's engine side despawns a million: one by one from the first spawned (the
// last of each store moves into its place every time) or from the last spawned (nothing moves),
// or all in one despawn_many. The plain loop goes one by one in the same order.
enum class DespawnOrder { first_spawned_first, last_spawned_first, together };

// One side of the despawning pair: a million entities of two components spawned (untimed) and
// despawned, first in an untimed round that settles the caches on this side, then in a timed one.
template <class Side>
double despawn_turn(Side& side, std::vector<Entity>& entities, DespawnOrder order)
{
    double seconds = 0;
    for (int round = 0; round < 2; ++round) {
        for (Entity& e : entities)
            e = side.spawn(Position{}, Velocity{});
        if (order == DespawnOrder::last_spawned_first)
            std::reverse(entities.begin(), entities.end());
        const double start = thread_seconds();
        despawn_all(side, entities, order == DespawnOrder::together);
        seconds = thread_seconds() - start;
    }
    return seconds;
}

void despawning_a_million_beside_plain_loop(benchmark::State& state)
{
    const auto order = static_cast<DespawnOrder>(state.range(0));
    World world;
    PlainWorld plain;
    std::vector<Entity> in_world(1'000'000), in_plain(1'000'000);
    side_by_side(
        state, [&] { return despawn_turn(world, in_world, order); },
        [&] { return despawn_turn(plain, in_plain, order); });
    state.SetItemsProcessed(state.iterations() * 1'000'000);
    const char* const labels[] = {"first spawned first", "last spawned first", "together"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(despawning_a_million_beside_plain_loop)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

} // namespace
