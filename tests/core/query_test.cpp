/*
 * Runs queries over a small world and checks which entities they select, what they read and write,
 * and which access a system built on them declares, then checks message delivery. The tests that
 * walk queries each build a fresh Fixture, whose four entities hold the mixes of A, B and Tag that
 * the filters must tell apart. Entities are collected by range-for or by each() and sorted before
 * they are compared. The message tests drive an App, since a reader's position has to last from
 * one update to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/app.hpp"

namespace core {
namespace {

struct A {
    int v = 0;
};
struct B {
    int v = 0;
};
struct Tag {};

struct Fixture {
    World world;
    Entity ab, a_only, ab_tag, b_only;
    Fixture()
    {
        ab = world.spawn(A{1}, B{10});
        a_only = world.spawn(A{2});
        ab_tag = world.spawn(A{3}, B{30}, Tag{});
        b_only = world.spawn(B{40});
    }
};

// A query whose only yielded term is Entity gives bare entities, while one with more terms gives
// tuples with the Entity first, so Entity must lead the term list. Sorting keeps iteration order
// out of the comparison.
template <class Q>
std::vector<Entity> entities_of(const Q& q)
{
    std::vector<Entity> out;
    for (auto item : q) {
        if constexpr (std::is_same_v<decltype(item), Entity>)
            out.push_back(item);
        else
            out.push_back(std::get<0>(item));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Query, FiltersAndOptionalComponentsSelectTheRightEntities)
{
    Fixture f;
    World& w = f.world;
    const auto sorted = [](std::vector<Entity> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    struct Case {
        const char* name;
        std::vector<Entity> got, want;
    };
    // No entity here ever gets a std::string, so the last row asks for a component the world has
    // not met and must come back empty.
    const Case cases[] = {
        {"both components", entities_of(Query<Entity, const A&, const B&>(w)), sorted({f.ab, f.ab_tag})},
        {"with tag", entities_of(Query<Entity, const A&, With<Tag>>(w)), {f.ab_tag}},
        {"without tag", entities_of(Query<Entity, const A&, Without<Tag>>(w)), sorted({f.ab, f.a_only})},
        {"only a filter", entities_of(Query<Entity, Without<A>>(w)), {f.b_only}},
        {"optional component", entities_of(Query<Entity, const A&, Maybe<const B&>>(w)), sorted({f.ab, f.a_only, f.ab_tag})},
        {"store never created", entities_of(Query<Entity, const std::string&>(w)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }

    int with_b = 0;
    // The optional term arrives as a pointer, null for a_only: 10 + 0 + 30 = 40. b_only also holds
    // 40 but has no A, so it is not visited.
    for (auto [a, b] : Query<const A&, Maybe<const B&>>(w))
        with_b += b ? b->v : 0;
    EXPECT_EQ(with_b, 40);
}

TEST(Query, GetSingleCountAndMutableAccess)
{
    Fixture f;
    World& w = f.world;
    Query<const A&> as(w);
    ASSERT_NE(as.get(f.a_only), nullptr);
    EXPECT_EQ(as.get(f.a_only)->v, 2);
    EXPECT_EQ(as.get(f.b_only), nullptr);
    EXPECT_EQ(as.count(), 3u);
    // single() answers only when exactly one entity matches, so three matches and no match both
    // give null.
    EXPECT_EQ(as.single(), nullptr) << "several match";

    Query<const A&, With<Tag>> tagged(w);
    ASSERT_NE(tagged.single(), nullptr);
    EXPECT_EQ(tagged.single()->v, 3);
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    EXPECT_EQ((Query<const A&, With<std::string>>(w).single()), nullptr) << "none match";

    // The bindings are plain auto, yet a refers to the stored component, so ab becomes 1 + 10 =
    // 11.
    for (auto [a, b] : Query<A&, const B&>(w))
        a.v += b.v;
    EXPECT_EQ(w.get<A>(f.ab)->v, 11);
    auto pair = Query<const A&, Mut<B>>(w).get(f.ab_tag);
    ASSERT_TRUE(pair.has_value());
    std::get<1>(*pair)->v = 31;
    EXPECT_EQ(w.get<B>(f.ab_tag)->v, 31);

    w.despawn(f.ab);
    EXPECT_FALSE(Query<const A&>(w).contains(f.ab));
    EXPECT_EQ(Query<const A&>(w).get(f.ab), nullptr);
}

// Every query of the range-for table, once more through each(): the same entities.
TEST(Query, EachVisitsWhatTheRangeFormYields)
{
    Fixture f;
    World& w = f.world;
    // The trailing pack swallows whatever follows the Entity, so one callback fits every query
    // shape in the table.
    const auto through_each = [](const auto& query) {
        std::vector<Entity> out;
        query.each([&](Entity e, auto&&...) { out.push_back(e); });
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Entity> got, want;
    };
    // Apart from the last row, the expected lists come from the range form, so this table proves
    // agreement only; the literal lists in the first test pin down the selection itself.
    const Case cases[] = {
        {"both components", through_each(Query<Entity, const A&, const B&>(w)),
         entities_of(Query<Entity, const A&, const B&>(w))},
        {"with tag", through_each(Query<Entity, const A&, With<Tag>>(w)), entities_of(Query<Entity, const A&, With<Tag>>(w))},
        {"without tag", through_each(Query<Entity, const A&, Without<Tag>>(w)),
         entities_of(Query<Entity, const A&, Without<Tag>>(w))},
        {"only a filter", through_each(Query<Entity, Without<A>>(w)), entities_of(Query<Entity, Without<A>>(w))},
        {"optional component", through_each(Query<Entity, const A&, Maybe<const B&>>(w)),
         entities_of(Query<Entity, const A&, Maybe<const B&>>(w))},
        {"store never created", through_each(Query<Entity, const std::string&>(w)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }

    // A single item comes alone; writes go through and mark the component changed.
    int sum = 0;
    Query<const A&>(w).each([&](const A& a) { sum += a.v; });
    EXPECT_EQ(sum, 6);
    // Moving the tick on first separates the coming writes from the spawns: a_only has no B, is
    // not visited and must keep its older tick.
    w.increment_change_tick();
    const Tick before = w.change_tick();
    Query<A&, const B&>(w).each([](A& a, const B& b) { a.v += b.v; });
    EXPECT_EQ(w.get<A>(f.ab)->v, 11);
    EXPECT_EQ(w.get<A>(f.ab_tag)->v, 33);
    EXPECT_EQ(w.component_ticks<A>(f.ab)->changed, before);
    EXPECT_LT(w.component_ticks<A>(f.a_only)->changed, before);
}

TEST(Query, SystemsDeclareWhatTheyTouch)
{
    World w;
    // A and B serve both as components and as resources, which shows that the two kinds are
    // recorded apart. The With<Tag> filter counts as a component read though it yields no value.
    auto system = make_system([](Query<const A&, B&, With<Tag>>, Res<A>, ResMut<B>) {});
    system->initialize(w);
    const Access& access = system->meta().access;
    EXPECT_EQ(access.component_reads, (std::vector<std::size_t>{type_id<A>(), type_id<Tag>()}));
    EXPECT_EQ(access.component_writes, std::vector<std::size_t>{type_id<B>()});
    EXPECT_EQ(access.resource_reads, std::vector<std::size_t>{type_id<A>()});
    EXPECT_EQ(access.resource_writes, std::vector<std::size_t>{type_id<B>()});
    EXPECT_FALSE(access.exclusive);

    auto exclusive = make_system([](World&) {});
    exclusive->initialize(w);
    EXPECT_TRUE(exclusive->is_exclusive());
}

TEST(Messages, EachReaderHasItsOwnCursorAndExclusiveCodeReadsFromASavedCount)
{
    App app;
    app.add_message<A>();
    std::vector<int> first, second;
    // chain runs the writer before both readers, so each update delivers its own message. With a
    // shared cursor the first reader would leave nothing for the second.
    app.add_systems(Update, chain([](MessageWriter<A> w) { w.write(A{1}); },
                                  [&](MessageReader<A> r) {
                                      for (const A& a : r.read())
                                          first.push_back(a.v);
                                  },
                                  [&](MessageReader<A> r) {
                                      for (const A& a : r.read())
                                          second.push_back(a.v);
                                  }));
    std::uint64_t saved = 0;
    std::vector<MessageId> ids;
    app.add_systems(Last, [&](World& w) {
        const Messages<A>& store = *w.messages<A>();
        for (const Stamped<A>* m : store.since(saved).with_ids())
            ids.push_back(m->id);
        // Saving the total makes the next frame start after what was already read: frame one
        // collects id 0 and saves 1, frame two collects id 1.
        saved = store.total();
    });
    app.update();
    app.update();
    EXPECT_EQ(first, (std::vector<int>{1, 1}));
    EXPECT_EQ(second, (std::vector<int>{1, 1}));
    EXPECT_EQ(ids, (std::vector<MessageId>{0, 1}));
}

TEST(MessagesDeathTest, ReaderOfAnUnregisteredMessageStops)
{
    App app;
    app.add_systems(Update, [](MessageReader<A>) {});
    EXPECT_DEATH(app.update(), "add_message was not called");
}

} // namespace
} // namespace core
