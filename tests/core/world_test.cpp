#include <gtest/gtest.h>

#include <memory>

#include "core/app.hpp"

namespace core {
namespace {

struct Position {
    float x = 0;
    friend bool operator==(const Position&, const Position&) = default;
};
struct MapScoped {};
struct Zed {
    using required_components = std::tuple<MapScoped, Position>;
    int health = 100;
};

TEST(Entities, IdsAreGenerationalAndPrintAsOneNumber)
{
    World world;
    std::vector<Entity> first;
    for (int i = 0; i < 38; ++i)
        first.push_back(world.spawn());
    EXPECT_EQ(fmt::format("zed{}", first[37]), "zed4294967333");
    EXPECT_EQ(Entity::from_bits(first[37].to_bits()), first[37]);

    ASSERT_TRUE(world.despawn(first[5]));
    EXPECT_FALSE(world.is_alive(first[5]));
    EXPECT_FALSE(world.despawn(first[5]));
    const Entity reused = world.spawn();
    EXPECT_EQ(reused.index, first[5].index);
    EXPECT_NE(reused, first[5]);
    EXPECT_FALSE(world.is_alive(first[5])) << "a stale id never names the entity that reuses its index";
    EXPECT_EQ(world.entity_count(), 38u);
    EXPECT_EQ(world.all_entities().size(), 38u);
}

TEST(Components, InsertReplaceRemoveGetHas)
{
    World world;
    const Entity e = world.spawn(Position{1});
    EXPECT_TRUE(world.has<Position>(e));
    EXPECT_EQ(world.get<Position>(e)->x, 1);
    world.insert(e, Position{2});
    EXPECT_EQ(world.get<Position>(e)->x, 2) << "insert replaces";
    EXPECT_EQ(world.take<Position>(e), Position{2});
    EXPECT_FALSE(world.has<Position>(e));
    EXPECT_FALSE(world.remove<Position>(e));
    EXPECT_EQ(world.get<Position>(e), nullptr);

    world.despawn(e);
    EXPECT_FALSE(world.insert(e, Position{3})) << "a dead entity takes no components";
    EXPECT_FALSE(world.has<Position>(e));
}

TEST(Components, MoveOnlyTypesWork)
{
    World world;
    const Entity a = world.spawn(std::make_unique<int>(7));
    const Entity b = world.spawn(std::make_unique<int>(8));
    world.despawn(a); // swap-remove moves b's value
    EXPECT_EQ(**world.get<std::unique_ptr<int>>(b), 8);
}

TEST(Components, RequiredComponentsComeAlongWithoutOverwriting)
{
    World world;
    const Entity plain = world.spawn(Zed{});
    EXPECT_TRUE(world.has<MapScoped>(plain));
    EXPECT_TRUE(world.has<Position>(plain));

    const Entity placed = world.spawn(Position{5}, Zed{});
    EXPECT_EQ(world.get<Position>(placed)->x, 5) << "an existing required component is kept";

    const Entity transformed = world.spawn(Transform{});
    EXPECT_TRUE(world.has<GlobalTransform>(transformed));
}

TEST(Hierarchy, RecursiveDespawnUnlinksFromParent)
{
    World world;
    const Entity root = world.spawn(Name{"root"});
    const Entity mid = world.spawn(Name{"mid"});
    const Entity leaf = world.spawn(Name{"leaf"});
    const Entity sibling = world.spawn(Name{"sibling"});
    ASSERT_TRUE(world.set_parent(mid, root));
    ASSERT_TRUE(world.set_parent(leaf, mid));
    ASSERT_TRUE(world.set_parent(sibling, root));
    EXPECT_FALSE(world.set_parent(root, leaf)) << "a cycle is refused";
    EXPECT_FALSE(world.set_parent(root, root));

    EXPECT_EQ(ancestors(world, leaf), (std::vector<Entity>{mid, root}));
    EXPECT_EQ(descendants(world, root), (std::vector<Entity>{mid, leaf, sibling}));

    world.despawn(mid);
    EXPECT_FALSE(world.is_alive(mid));
    EXPECT_FALSE(world.is_alive(leaf));
    EXPECT_TRUE(world.is_alive(sibling));
    EXPECT_EQ(world.get<Children>(root)->list, std::vector<Entity>{sibling});

    world.despawn(sibling);
    EXPECT_FALSE(world.has<Children>(root)) << "an empty child list goes";
}

TEST(Hierarchy, ReparentingMovesTheChildAndAncestorWalkStopsAtDeadParent)
{
    World world;
    const Entity a = world.spawn();
    const Entity b = world.spawn();
    const Entity child = world.spawn();
    world.set_parent(child, a);
    world.set_parent(child, b);
    EXPECT_FALSE(world.has<Children>(a));
    EXPECT_EQ(world.get<Parent>(child)->entity, b);

    // A dangling link (written by hand) ends the walk instead of following a dead entity.
    const Entity orphan = world.spawn();
    const Entity gone = world.spawn(MapScoped{});
    world.insert(orphan, Parent{gone});
    world.despawn(gone);
    EXPECT_TRUE(ancestors(world, orphan).empty());
    EXPECT_FALSE(self_or_ancestor_has<MapScoped>(world, orphan));
}

TEST(Resources, InsertOverwritesInitKeepsAndMissingIsOptional)
{
    World world;
    world.insert_resource(Position{1});
    world.init_resource<Position>();
    EXPECT_EQ(world.resource<Position>().x, 1) << "init keeps an existing value";
    world.insert_resource(Position{2});
    EXPECT_EQ(world.resource<Position>().x, 2);
    EXPECT_TRUE(world.remove_resource<Position>());
    EXPECT_EQ(world.get_resource<Position>(), nullptr);
    world.init_resource<Position>();
    EXPECT_EQ(world.resource<Position>().x, 0);
}

TEST(ResourcesDeathTest, MissingRequiredResourceStops)
{
    World world;
    EXPECT_DEATH(world.resource<Position>(), "resource does not exist");
}

TEST(Resources, MessageWrittenToMissingStoreIsDroppedWithWarning)
{
    World world;
    EXPECT_EQ(world.write_message(Position{1}), std::nullopt);
    world.add_message<Position>();
    EXPECT_EQ(world.write_message(Position{1}), MessageId{0});
}

} // namespace
} // namespace core
