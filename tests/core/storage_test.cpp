#include <gtest/gtest.h>

#include <algorithm>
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
