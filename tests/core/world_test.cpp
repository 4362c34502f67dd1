#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// A world of flat entities (all with a Position, some also a Zed), a three-level tree and a lone
// parent with one child, spawned the same way in every world.
struct Population {
    std::vector<Entity> flat, tree, pair;
};

Population populate(World& world)
{
    Population p;
    for (int i = 0; i < 5000; ++i) {
        p.flat.push_back(world.spawn(Position{static_cast<float>(i)}));
        if (i % 3 == 0)
            world.insert(p.flat.back(), Zed{i});
    }
    for (int i = 0; i < 3; ++i)
        p.tree.push_back(world.spawn(Position{-1.0f - static_cast<float>(i)}, Name{"tree"}));
    world.set_parent(p.tree[1], p.tree[0]);
    world.set_parent(p.tree[2], p.tree[1]);
    p.pair = {world.spawn(Name{"parent"}), world.spawn(Position{-9.0f})};
    world.set_parent(p.pair[1], p.pair[0]);
    return p;
}

// despawn_many leaves the world as despawn() one after another does, and counts as it would: an
// entity listed twice, already dead or gone with its parent counts once or not at all. Stores that
// held only listed entities are emptied whole and fill again as before.
TEST(Despawning, ManyAtOnceAsOneAfterAnother)
{
    const auto every_flat = [](const Population& p) { return p.flat; };
    const auto half_and_trees = [](const Population& p) {
        std::vector<Entity> list;
        for (std::size_t i = 0; i < p.flat.size(); i += 2)
            list.push_back(p.flat[i]);
        list.push_back(p.tree[2]);
        list.push_back(p.tree[0]);
        list.push_back(p.tree[1]); // gone with its ancestor by its turn
        list.push_back(p.pair[1]);
        return list;
    };
    const auto everything_twice = [](const Population& p) {
        std::vector<Entity> list = p.tree;
        list.insert(list.end(), p.flat.begin(), p.flat.end());
        list.insert(list.end(), p.pair.begin(), p.pair.end());
        const std::vector<Entity> once = list;
        list.insert(list.end(), once.begin(), once.end());
        list.push_back(Entity{3, 7}); // a stale id
        return list;
    };
    struct Case {
        const char* name;
        std::function<std::vector<Entity>(const Population&)> listed;
    };
    const Case cases[] = {{"every flat entity", every_flat}, {"half and the trees", half_and_trees},
                          {"everything twice", everything_twice}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World one_by_one, together;
        const Population p = populate(one_by_one);
        ASSERT_EQ(populate(together).flat, p.flat);
        const std::vector<Entity> list = c.listed(p);
        std::size_t despawned = 0;
        for (Entity e : list)
            despawned += one_by_one.despawn(e) ? 1 : 0;
        EXPECT_EQ(together.despawn_many(list), despawned);

        EXPECT_EQ(together.all_entities(), one_by_one.all_entities());
        for (World* world : {&one_by_one, &together}) {
            for (Entity e : world->all_entities()) {
                const Position* position = world->get<Position>(e);
                const Position* other = (world == &together ? one_by_one : together).get<Position>(e);
                ASSERT_EQ(position == nullptr, other == nullptr) << e.to_bits();
                if (position) {
                    EXPECT_EQ(*position, *other) << e.to_bits();
                }
                EXPECT_EQ(world->has<Zed>(e), (world == &together ? one_by_one : together).has<Zed>(e));
            }
        }
        EXPECT_EQ(together.entities_with<Position>().size(), one_by_one.entities_with<Position>().size());
        EXPECT_EQ(together.entities_with<Children>().size(), one_by_one.entities_with<Children>().size());

        // The stores work on after it (the ids come back in another order when trees were listed
        // before entities without parent or children).
        std::vector<Entity> again;
        for (int i = 0; i < 100; ++i)
            again.push_back(together.spawn(Position{100.0f + static_cast<float>(i)}, Zed{i}));
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(together.get<Position>(again[static_cast<std::size_t>(i)])->x, 100.0f + static_cast<float>(i));
            ASSERT_EQ(together.get<Zed>(again[static_cast<std::size_t>(i)])->health, i);
        }
        EXPECT_EQ(together.entity_count(), one_by_one.entity_count() + 100);
    }
}

// A despawn leaves its components in the stores until the next look into one; what that look and
// everything after it sees is what removing them at once, swapping the last into the gap, gives.
TEST(Despawning, OneByOneSettlesAsIfAtOnce)
{
    World world;
    std::vector<Entity> spawned;
    std::vector<float> expected; // the store's order, swap-removed by hand
    for (int i = 0; i < 10; ++i) {
        spawned.push_back(world.spawn(Position{static_cast<float>(i)}));
        expected.push_back(static_cast<float>(i));
    }
    const auto swap_remove = [&](float x) {
        const auto at = std::find(expected.begin(), expected.end(), x);
        *at = expected.back();
        expected.pop_back();
    };
    const auto store_order = [&] {
        std::vector<float> out;
        for (Entity e : world.entities_with<Position>())
            out.push_back(world.get<Position>(e)->x);
        return out;
    };

    world.despawn(spawned[2]);
    world.despawn(spawned[9]);
    swap_remove(2);
    swap_remove(9);
    EXPECT_EQ(world.entity_count(), 8u) << "the ids are dead at once";
    EXPECT_EQ(world.get<Position>(spawned[2]), nullptr);
    world.insert(spawned[0], Zed{}); // a look into a store between despawns
    world.despawn(spawned[4]);
    swap_remove(4);
    EXPECT_EQ(Query<const Position&>(world).count(), 7u);
    EXPECT_EQ(store_order(), expected);

    // The freed index comes back (last freed first) holding nothing of the entity it named.
    world.despawn(spawned[7]);
    swap_remove(7);
    const Entity reused = world.spawn_empty();
    EXPECT_EQ(reused.index, spawned[7].index);
    EXPECT_FALSE(world.has<Position>(reused));
    EXPECT_EQ(store_order(), expected);

    world.despawn(spawned[0]);
    EXPECT_EQ(world.storage_if<Zed>()->size(), 0u);
    EXPECT_EQ(world.storage_if<MapScoped>()->size(), 0u);

    // A store no bigger than the despawned batch may still hold a live entity: it keeps it.
    const Entity kept = world.spawn(Zed{});
    const Entity gone = world.spawn(Zed{});
    world.despawn(gone);
    world.despawn(spawned[1]);
    world.despawn(spawned[3]);
    EXPECT_EQ(world.storage_if<Zed>()->size(), 1u);
    EXPECT_TRUE(world.has<Zed>(kept));
    // And one that holds only despawned entities is emptied, whatever the others hold.
    world.despawn(kept);
    world.despawn(spawned[5]);
    world.flush();
    EXPECT_EQ(world.storage<Zed>().size(), 0u);
    EXPECT_EQ(Query<const Position&>(world).count(), 2u);

    // The last living despawned: the world is cleared, and an id handed out again holds nothing.
    world.despawn(spawned[6]);
    world.despawn(spawned[8]);
    world.despawn(reused);
    const Entity fresh = world.spawn_empty();
    EXPECT_EQ(world.storage<Position>().size(), 0u);
    EXPECT_FALSE(world.has<Position>(fresh));
    EXPECT_EQ(world.entity_count(), 1u);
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
