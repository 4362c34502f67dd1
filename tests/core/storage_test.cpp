#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "core/app.hpp"

namespace core {
namespace {

struct Health {
    int value = 0;
};
struct Marker {};

struct Seen {
    std::vector<Entity> added, changed;
    bool resource_changed = false;
};

void watch(Query<Entity, Added<Health>> added, Query<Entity, Changed<Health>> changed, Res<Marker> marker,
           ResMut<Seen> seen)
{
    for (Entity e : added)
        seen->added.push_back(e);
    for (Entity e : changed)
        seen->changed.push_back(e);
    std::ranges::sort(seen->added);
    std::ranges::sort(seen->changed);
    seen->resource_changed = marker.is_changed();
}

// Stored ticks are 32-bit: a quarter of their range passes between frames here, so they wrap every
// four frames, and a regularly running system must still see exactly what changed since its last run.
TEST(ChangeDetection, ExactAcrossManyWrapsOfTheStoredTicks)
{
    App app;
    app.init_resource<Seen>();
    app.init_resource<Marker>();
    World& world = app.world();
    const Entity still = world.spawn(Health{1});
    const Entity touched = world.spawn(Health{2});
    Entity newcomer;
    app.add_systems(Update, watch);
    app.update();
    world.resource_mut<Seen>() = Seen{};

    for (int frame = 0; frame < 13; ++frame) {
        SCOPED_TRACE(frame);
        world.advance_change_tick(Tick{1} << 30);
        const bool touch = frame % 3 == 0;
        if (touch)
            world.get_mut<Health>(touched)->value += 1;
        if (frame == 7)
            newcomer = world.spawn(Health{3});
        if (frame == 10)
            world.resource_mut<Marker>();
        app.update();

        Seen& seen = world.resource_mut<Seen>();
        std::vector<Entity> want_changed;
        if (touch)
            want_changed.push_back(touched);
        if (frame == 7)
            want_changed.push_back(newcomer);
        std::ranges::sort(want_changed);
        EXPECT_EQ(seen.changed, want_changed);
        EXPECT_EQ(seen.added, frame == 7 ? std::vector<Entity>{newcomer} : std::vector<Entity>{});
        EXPECT_EQ(seen.resource_changed, frame == 10);
        seen = Seen{};
    }
    EXPECT_GT(world.change_tick(), Tick{3} << 32);
    (void)still;
}

template <class Filter>
std::size_t matching(World& world, Tick last_run, Tick this_run)
{
    return Query<Entity, Filter>(world, last_run, this_run).count();
}

// The same seen from the world's side: a query with explicit ticks just after a wrap.
TEST(ChangeDetection, ChangeJustBeforeTheWrapIsSeenJustAfterIt)
{
    World world;
    const Entity e = world.spawn(Health{1});
    world.advance_change_tick((Tick{1} << 32) - 3 - world.change_tick());
    const Tick last_run = world.increment_change_tick(); // 2^32 - 2
    world.increment_change_tick();
    world.get_mut<Health>(e)->value = 2; // at 2^32 - 1: stored as 0xFFFFFFFF
    world.advance_change_tick(5);        // stored ticks wrapped to small numbers
    const Tick this_run = world.increment_change_tick();
    EXPECT_EQ(matching<Changed<Health>>(world, last_run, this_run), 1u);
    EXPECT_EQ(matching<Added<Health>>(world, last_run, this_run), 0u);
    EXPECT_EQ(matching<Changed<Health>>(world, this_run - 1, this_run), 0u);
}

// A system idle for longer than the stored ticks can span sees old components as changed, as on
// its first run, rather than missing a change.
TEST(ChangeDetection, ASystemIdleForAgesSeesEverythingAsChanged)
{
    World world;
    world.spawn(Health{1});
    const Tick long_ago = world.increment_change_tick();
    world.advance_change_tick(Tick{5} << 30);
    const Tick now = world.increment_change_tick();
    EXPECT_EQ(matching<Changed<Health>>(world, long_ago, now), 1u);
    EXPECT_EQ(matching<Changed<Health>>(world, now - 1, now), 0u);
}

// Values live in fixed pages: growth, first-page moves and swap-removal across pages keep every
// value with its entity, for any value type.
// ---- ticks shared by the components of a page that were added together

struct Tag {};

std::vector<Entity> spawn_batch(World& world, int count)
{
    std::vector<Entity> batch;
    for (int i = 0; i < count; ++i)
        batch.push_back(world.spawn(Health{i}));
    return batch;
}

template <class Q>
std::vector<Entity> entities_of(const Q& query)
{
    std::vector<Entity> out;
    for (Entity e : query)
        out.push_back(e);
    return out;
}

std::vector<Entity> sorted(std::vector<Entity> entities)
{
    std::ranges::sort(entities);
    return entities;
}

// Bulk spawns, removals, replacements and writes (from the world, through C& with a filter, through
// Maybe<C&> and through Mut) over several pages: every component's ticks stay those a plain record
// kept per entity says, whether its page shares one pair or not.
TEST(ChangeTicks, EveryComponentKeepsItsOwnTicksInPagesThatShareThem)
{
    struct Record {
        Tick added, changed;
    };
    World world;
    std::map<Entity, Record> record;
    std::vector<Entity> live;
    std::uint32_t seed = 12345;
    const auto random = [&](std::size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::size_t>(seed >> 8) % n;
    };
    const auto remove_at = [&](std::size_t i) {
        record.erase(live[i]);
        live[i] = live.back();
        live.pop_back();
    };
    const auto check_all = [&] {
        for (const auto& [e, r] : record) {
            const std::optional<ChangeTicks> ticks = world.component_ticks<Health>(e);
            ASSERT_TRUE(ticks.has_value());
            ASSERT_EQ(*ticks, (ChangeTicks{stored_tick(r.added), stored_tick(r.changed)})) << "entity " << e.to_bits();
        }
        EXPECT_EQ(world.storage<Health>().size(), record.size());
    };

    // A store that starts with one component per tick.
    for (int i = 0; i < 100; ++i) {
        const Entity e = world.spawn(Health{i});
        record[e] = {world.change_tick(), world.change_tick()};
        live.push_back(e);
        world.increment_change_tick();
    }
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const Tick now = world.change_tick();
        switch (random(11)) {
        case 0: { // a batch in one tick, often across a page boundary or up to one
            if (record.size() > 20'000)
                break;
            const std::size_t count = random(2) ? 4096 - record.size() % 4096 : random(3000) + 1;
            for (std::size_t i = 0; i < count; ++i) {
                const Entity e = world.spawn(Health{static_cast<int>(i)});
                if (i % 3 == 0)
                    world.insert(e, Tag{});
                record[e] = {now, now};
                live.push_back(e);
            }
            break;
        }
        case 1: // despawns, or removals that leave the entity alive
            for (std::size_t n = random(2000); n > 0 && !live.empty(); --n) {
                const std::size_t i = random(live.size());
                if (n % 2 == 0)
                    world.despawn(live[i]);
                else
                    world.remove<Health>(live[i]);
                remove_at(i);
            }
            break;
        case 2:
            for (std::size_t n = random(4); n > 0 && !live.empty(); --n) {
                const Entity e = live[random(live.size())];
                world.get_mut<Health>(e);
                record[e].changed = now;
            }
            break;
        case 3:
            if (!live.empty()) {
                const Entity e = live[random(live.size())];
                world.insert(e, Health{-1}); // a replacement is a change
                record[e].changed = now;
            }
            break;
        case 4:
            for (auto [e, health] : Query<Entity, Health&, With<Tag>>(world)) {
                (void)health;
                record[e].changed = now;
            }
            break;
        case 5:
            Query<Entity, Maybe<Health&>, With<Tag>>(world).each([&](Entity e, Health* health) {
                if (health)
                    record[e].changed = now;
            });
            break;
        case 6: { // as a system's loop does after a nested schedule run moved the tick on
            const Tick this_run = now - random(2);
            Query<Entity, Health&>(world, this_run - 1, this_run).each([&](Entity e, Health&) {
                record[e].changed = this_run;
            });
            break;
        }
        case 7:
            for (auto [e, health] : Query<Entity, Mut<Health>>(world)) {
                if (health.read().value % 7 == 3) {
                    health->value += 1;
                    record[e].changed = now;
                }
            }
            break;
        default:
            world.increment_change_tick();
            break;
        }
        if (step % 40 == 0)
            check_all();
    }
    check_all();
}

// A loop that marks changes at an earlier tick than the world's (as in a system after a schedule
// run nested in it moved the tick on) marks components added since in a page of their own too.
TEST(ChangeTicks, MarksAtAnEarlierTickReachComponentsAddedSince)
{
    World world;
    const std::vector<Entity> first = spawn_batch(world, 4096);
    const Tick this_run = world.increment_change_tick();
    Query<Health&>(world, this_run - 1, this_run).each([](Health&) {});
    world.increment_change_tick();
    const std::vector<Entity> later = spawn_batch(world, 2);
    Query<Health&>(world, this_run - 1, this_run).each([](Health&) {});
    for (Entity e : {first[0], later[0], later[1]})
        EXPECT_EQ(world.component_ticks<Health>(e)->changed, stored_tick(this_run)) << e.to_bits();
}

// An app whose one system records what Added<Health> and Changed<Health> show it, over a batch of
// components spawned in one tick.
struct WatchedBatch {
    App app;
    World& world = app.world();
    std::vector<Entity> batch;

    explicit WatchedBatch(int count)
    {
        app.init_resource<Seen>();
        app.init_resource<Marker>();
        batch = spawn_batch(world, count);
        app.add_systems(Update, watch);
    }
    // Runs one frame; what the system saw in it.
    Seen frame()
    {
        world.resource_mut<Seen>() = Seen{};
        app.update();
        return world.resource<Seen>();
    }
};

// A system reading Added/Changed over components spawned together sees exactly the few that changed
// since its last run, also when a removal moves a component into a page that shares its ticks.
TEST(ChangeDetection, SingleChangesAmongComponentsSpawnedTogether)
{
    WatchedBatch w(8192); // two full pages: the newcomers below start a third one of their own
    Seen seen = w.frame();
    EXPECT_EQ(seen.added, sorted(w.batch)) << "a first run sees everything as added";
    EXPECT_EQ(seen.changed, sorted(w.batch));

    seen = w.frame();
    EXPECT_TRUE(seen.added.empty());
    EXPECT_TRUE(seen.changed.empty());

    w.world.get_mut<Health>(w.batch[5000])->value = -1;
    const std::vector<Entity> newcomers = spawn_batch(w.world, 2);
    w.world.despawn(w.batch[10]); // the last newcomer moves to the first page
    seen = w.frame();
    EXPECT_EQ(seen.added, sorted(newcomers));
    EXPECT_EQ(seen.changed, sorted({w.batch[5000], newcomers[0], newcomers[1]}));

    EXPECT_TRUE(w.frame().changed.empty());
}

// Clamping keeps shared and per-component ticks alike exact: over many wraps, a regularly running
// system sees only the changes made since its last run in a store whose first page was set apart
// and whose second still shares one pair.
TEST(ChangeDetection, ExactAcrossWrapsInPagesSharedAndSetApart)
{
    WatchedBatch w(6000);
    w.frame();
    for (int frame = 0; frame < 13; ++frame) {
        SCOPED_TRACE(frame);
        w.world.advance_change_tick(Tick{1} << 30);
        std::vector<Entity> touched;
        if (frame % 3 == 1) {
            touched.push_back(w.batch[static_cast<std::size_t>(frame)]);
            w.world.get_mut<Health>(touched.back());
        }
        const Seen seen = w.frame();
        EXPECT_EQ(seen.changed, touched);
        EXPECT_TRUE(seen.added.empty());
    }
}

// A loop that filters on changes sees a write made while it runs to a component of a page that
// shared its ticks until then.
TEST(ChangeDetection, ALoopSeesAChangeMadeWhileItRuns)
{
    World world;
    const std::vector<Entity> batch = spawn_batch(world, 6000);
    const Tick last_run = world.increment_change_tick();
    world.increment_change_tick();
    world.get_mut<Health>(batch[0]);
    std::vector<Entity> seen;
    Query<Entity, Changed<Health>>(world, last_run, world.change_tick()).each([&](Entity e) {
        seen.push_back(e);
        if (seen.size() == 1)
            world.get_mut<Health>(batch[5000]);
    });
    EXPECT_EQ(seen, (std::vector<Entity>{batch[0], batch[5000]}));
}

// Stores nothing reads ticks from answer plain and filtered queries as ever.
TEST(Storage, PlainAndFilteredQueriesOverPagesSharingTicks)
{
    World world;
    const std::vector<Entity> batch = spawn_batch(world, 9000);
    std::vector<Entity> tagged;
    for (std::size_t i = 1; i < batch.size(); i += 1000) {
        world.insert(batch[i], Tag{});
        tagged.push_back(batch[i]);
    }
    world.increment_change_tick();
    for (std::size_t i = 0; i < batch.size(); i += 2)
        world.despawn(batch[i]);

    EXPECT_EQ(Query<const Health&>(world).count(), 4500u);
    EXPECT_EQ(sorted(entities_of(Query<Entity, With<Tag>>(world))), tagged);
    EXPECT_EQ((Query<Entity, With<Health>, Without<Tag>>(world).count()), 4500u - tagged.size());
    int odd = 0;
    Query<Health&>(world).each([&](Health& h) { odd += h.value % 2; });
    EXPECT_EQ(odd, 4500);
}

// each() walks the store that drives it a page at a time. Over pages that share their ticks and
// pages that have their own, whichever kind of term drives, it visits what the range form yields and
// reads the same values.
TEST(Storage, EachAgreesWithTheRangeFormOverSharedAndOwnTickPages)
{
    World world;
    const std::vector<Entity> batch = spawn_batch(world, 10'000); // two full pages and part of a third
    for (std::size_t i = 0; i < batch.size(); i += 5)
        world.insert(batch[i], Tag{});
    const Tick last_run = world.increment_change_tick();
    world.increment_change_tick();
    for (std::size_t i = 0; i < 4096; i += 7) // the first page gets its own pairs, the second shares
        world.get_mut<Health>(batch[i]);
    for (std::size_t i = 8192; i < batch.size(); i += 11)
        world.get_mut<Health>(batch[i]);
    spawn_batch(world, 3000); // the rest of the third page and a fourth, added since last_run
    const Tick now = world.change_tick();

    const auto through_each = [](const auto& query) {
        std::vector<Entity> out;
        query.each([&](Entity e, auto&&...) { out.push_back(e); });
        return sorted(out);
    };
    const auto through_range = [](const auto& query) {
        std::vector<Entity> out;
        for (auto item : query) {
            if constexpr (std::is_same_v<decltype(item), Entity>)
                out.push_back(item);
            else
                out.push_back(std::get<0>(item));
        }
        return sorted(out);
    };
    struct Case {
        const char* name;
        std::vector<Entity> got, want;
        std::size_t count;
    };
    const Case cases[] = {
        {"every component", through_each(Query<Entity, const Health&>(world)),
         through_range(Query<Entity, const Health&>(world)), 13'000},
        {"added since", through_each(Query<Entity, Added<Health>>(world, last_run, now)),
         through_range(Query<Entity, Added<Health>>(world, last_run, now)), 3000},
        {"changed since", through_each(Query<Entity, Changed<Health>>(world, last_run, now)),
         through_range(Query<Entity, Changed<Health>>(world, last_run, now)), 3000 + 586 + 165},
        {"driven by the tag", through_each(Query<Entity, const Health&, With<Tag>>(world)),
         through_range(Query<Entity, const Health&, With<Tag>>(world)), 2000},
        {"without the tag", through_each(Query<Entity, With<Health>, Without<Tag>>(world)),
         through_range(Query<Entity, With<Health>, Without<Tag>>(world)), 11'000},
        {"through Mut", through_each(Query<Entity, Mut<Health>>(world)), through_range(Query<Entity, Mut<Health>>(world)),
         13'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
        EXPECT_EQ(c.got.size(), c.count);
    }

    long each_sum = 0;
    long range_sum = 0;
    Query<const Health&, With<Tag>>(world).each([&](const Health& h) { each_sum += h.value; });
    for (const Health& h : Query<const Health&, With<Tag>>(world))
        range_sum += h.value;
    EXPECT_EQ(each_sum, range_sum);
}

// Writes through each() mark what they reach, and only that, in shared pages and in pages with their
// own pairs alike.
TEST(ChangeTicks, EachMarksWhatItWritesInEveryKindOfPage)
{
    World world;
    const std::vector<Entity> batch = spawn_batch(world, 9000);
    world.increment_change_tick();
    for (std::size_t i = 4096; i < 8192; i += 13) // the second page gets its own pairs
        world.get_mut<Health>(batch[i]);
    std::map<Entity, Tick> changed;
    for (Entity e : batch)
        changed[e] = world.component_ticks<Health>(e)->changed;

    const Tick first = world.increment_change_tick();
    Query<Entity, Mut<Health>>(world, first - 1, first).each([&](Entity e, Mut<Health> health) {
        if (health.read().value % 3 == 0) {
            health->value += 1;
            changed[e] = first;
        }
    });
    for (Entity e : batch)
        ASSERT_EQ(world.component_ticks<Health>(e)->changed, stored_tick(changed[e])) << e.to_bits();

    const Tick second = world.increment_change_tick();
    Query<Health&>(world, second - 1, second).each([](Health& health) { health.value += 1; });
    for (Entity e : batch)
        ASSERT_EQ(world.component_ticks<Health>(e)->changed, stored_tick(second)) << e.to_bits();
}

// A loop that writes every component of a store marks them all, in pages that share one pair and
// in pages with their own, and nothing more: the next run sees no change, and a filtered write
// marks only what it yields.
TEST(ChangeTicks, AWriteOverAWholeStoreMarksEveryComponentOnce)
{
    World world;
    const std::vector<Entity> batch = spawn_batch(world, 9000);
    std::vector<Entity> tagged;
    for (std::size_t i = 3; i < batch.size(); i += 100) {
        world.insert(batch[i], Tag{});
        tagged.push_back(batch[i]);
    }
    world.increment_change_tick();
    world.get_mut<Health>(batch[5000]); // the second page gets its own pairs
    const Tick before = world.increment_change_tick();
    const Tick written = world.increment_change_tick();
    const auto changed_since = [&](Tick last_run, Tick now) {
        return sorted(entities_of(Query<Entity, Changed<Health>>(world, last_run, now)));
    };

    int visited = 0;
    Query<Health&, Maybe<const Tag&>>(world, written - 1, written).each([&](Health& h, const Tag*) {
        h.value += 1;
        ++visited;
    });
    EXPECT_EQ(visited, 9000);
    EXPECT_EQ(changed_since(before, written), sorted(batch));
    EXPECT_EQ((Query<Entity, Added<Health>>(world, before, written).count()), 0u);
    for (Entity e : {batch[0], batch[5000], batch[8999]})
        EXPECT_EQ(*world.component_ticks<Health>(e), (ChangeTicks{1, stored_tick(written)})) << e.to_bits();

    const Tick next = world.increment_change_tick();
    EXPECT_TRUE(changed_since(written, next).empty());
    Query<Health&, With<Tag>>(world, next - 1, next).each([](Health& h) { h.value += 1; });
    EXPECT_EQ(changed_since(written, next), sorted(tagged));

    // The second page, whose pairs came out of the whole write alike, sets one apart again.
    const Tick last = world.increment_change_tick();
    world.get_mut<Health>(batch[5001]);
    EXPECT_EQ(changed_since(next, last), std::vector<Entity>{batch[5001]});
    EXPECT_EQ(world.component_ticks<Health>(batch[5002])->changed, stored_tick(written));
}

// A loop that marks what it yields (at the tick of a system that ran a nested schedule) still marks
// the later components of its page after a write in it gave that page its own pairs.
TEST(ChangeTicks, ALoopMarksItsPageAfterAWriteSetItApart)
{
    World world;
    const std::vector<Entity> batch = spawn_batch(world, 3000);
    const Tick this_run = world.change_tick();
    world.increment_change_tick();
    Query<Entity, Health&>(world, this_run - 1, this_run).each([&](Entity e, Health&) {
        if (e == batch[0])
            world.get_mut<Health>(batch[2000]);
    });
    EXPECT_EQ(world.component_ticks<Health>(batch[2000])->changed, stored_tick(this_run));
    EXPECT_EQ(world.component_ticks<Health>(batch[2999])->changed, stored_tick(this_run));
}

TEST(Storage, ValuesStayWithTheirEntitiesThroughGrowthAndRemoval)
{
    World world;
    std::vector<Entity> entities;
    for (int i = 0; i < 20'000; ++i)
        entities.push_back(world.spawn(std::to_string(i), std::make_unique<int>(i), Health{i}));
    for (std::size_t i = 0; i < entities.size(); i += 3)
        world.despawn(entities[i]);
    for (std::size_t i = 1; i < entities.size(); i += 3)
        world.remove<std::string>(entities[i]);

    std::size_t checked = 0;
    for (auto [e, text, number, health] :
         Query<Entity, Maybe<const std::string&>, const std::unique_ptr<int>&, const Health&>(world)) {
        const auto i = static_cast<std::size_t>(health.value);
        ASSERT_LT(i, entities.size());
        EXPECT_EQ(e, entities[i]);
        EXPECT_NE(i % 3, 0u);
        EXPECT_EQ(*number, health.value);
        if (i % 3 == 1)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_EQ(*text, std::to_string(i));
        ++checked;
    }
    EXPECT_EQ(checked, entities.size() - (entities.size() + 2) / 3);
    EXPECT_EQ(world.storage<std::string>().size(), checked - (entities.size() + 1) / 3);
}

TEST(Storage, QueriesYieldTheCurrentGenerationOfReusedIndices)
{
    World world;
    const Entity first = world.spawn(Health{1});
    world.despawn(first);
    const Entity reused = world.spawn(Health{2});
    ASSERT_EQ(reused.index, first.index);
    const Query<Entity, With<Health>> holders(world);
    EXPECT_EQ(holders.single(), std::optional<Entity>{reused});
    EXPECT_EQ(world.entities_with<Health>(), std::vector<Entity>{reused});
    EXPECT_FALSE(world.is_alive(Entity{reused.index, reused.generation | 0x8000'0000u}))
        << "an id with a forged generation names nothing";
}

} // namespace
} // namespace core
