/*
 * Exercises the app framework from outside: tests register small systems, call update() once for
 * each frame, and compare what the systems recorded. The records go into resources such as Log and
 * Seen, or into local vectors captured by reference, so their order shows the order in which
 * systems ran. The tests cover messages, change detection, system parameters and conditions,
 * ordering, commands, nested schedules, observers, plugins, exit and the frame counter. Nearly all
 * build their own App; outside_calls is the one record that outlives a test, and tests that
 * compare it clear it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/app.hpp"

namespace core {
namespace {

struct Note {
    std::string text;
};
struct Log {
    std::vector<std::string> lines;
};

// ---- messages

struct SeenByFrame {
    // One entry for each run of record_notes, empty when it read nothing, so the index is the
    // frame number.
    std::vector<std::vector<std::string>> frames;
};

void write_at_startup(MessageWriter<Note> notes) { notes.write(Note{"startup"}); }
// Adds an entry even when there were no notes; a frame without messages must show up as an empty
// list for the frame numbers to stay right.
void record_notes(MessageReader<Note> notes, ResMut<SeenByFrame> seen)
{
    std::vector<std::string> texts;
    for (const Note& n : notes.read())
        texts.push_back(n.text);
    seen->frames.push_back(texts);
}

// The message is written before the first Update and must survive until then. In the second frame
// it may still be stored, but the reader's cursor has passed it.
TEST(Messages, StartupMessagesReachFrameZeroAndLiveTwoFrames)
{
    App app;
    app.add_message<Note>().init_resource<SeenByFrame>();
    app.add_systems(Startup, write_at_startup);
    app.add_systems(Update, record_notes);
    app.update();
    app.update();
    const auto& frames = app.world().resource<SeenByFrame>().frames;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], std::vector<std::string>{"startup"});
    EXPECT_TRUE(frames[1].empty()) << "a reader sees each message once";
}

TEST(Messages, ReadableInTheWritingFrameAndTheNextWhateverTheOrder)
{
    // The reader runs before the writer in Update: it sees the message one frame later, once.
    App app;
    app.add_message<Note>().init_resource<SeenByFrame>().init_resource<Log>();
    // The chain fixes the unfavourable order, reader first. In frame 0 the reader finds nothing
    // and the message is written after it; frame 1 delivers it and frame 2 must not repeat it.
    app.add_systems(Update, chain(record_notes, [](MessageWriter<Note> w, Res<FrameCount> f) {
                        if (f->value == 0)
                            w.write(Note{"frame0"});
                    }));
    for (int i = 0; i < 3; ++i)
        app.update();
    const auto& frames = app.world().resource<SeenByFrame>().frames;
    EXPECT_EQ(frames, (std::vector<std::vector<std::string>>{{}, {"frame0"}, {}}));

    // The store itself holds it through frame 1's swap and drops it at frame 2's.
    Messages<Note>& store = *app.world().messages<Note>();
    // total() counts every message ever written and doesn't shrink, while len() counts those still
    // held.
    EXPECT_EQ(store.total(), 1u);
    EXPECT_EQ(store.len(), 0u);
}

// The values equal their ids, which makes the expected ranges easy to follow. An update drops what
// was written before the previous update, so a message outlives one update and goes with the
// second.
TEST(Messages, StoreCountsAndReadsFromASavedCount)
{
    Messages<int> store;
    for (int i = 0; i < 3; ++i)
        store.write(i);
    store.update();
    store.write(3);
    EXPECT_EQ(store.total(), 4u);
    EXPECT_EQ(store.oldest_id(), 0u);
    // Id 2 was written before the update and id 3 after it, so this range has to join the older
    // and the newer messages in order.
    std::vector<int> since2(store.since(2).begin(), store.since(2).end());
    EXPECT_EQ(since2, (std::vector<int>{2, 3}));
    EXPECT_EQ(*store.since(0).last(), 3);
    store.update();
    // The second update drops ids 0 to 2 and keeps 3. Asking from id 0 is still allowed and starts
    // at the oldest message left.
    EXPECT_EQ(store.oldest_id(), 3u);
    EXPECT_EQ(store.since(0).size(), 1u) << "messages older than the previous update are gone";
    store.update();
    EXPECT_TRUE(store.since(0).empty());
    // With nothing stored, the oldest id equals the total, which is the id the next message will
    // get.
    EXPECT_EQ(store.oldest_id(), 4u);
}

// ---- change detection

struct Health {
    // The tests use Health both as a component and as a resource; the two are stored apart. The
    // equality operator is what set_if_neq has to rely on to tell an equal value from a new one.
    int value = 0;
    friend bool operator==(const Health&, const Health&) = default;
};
struct Seen {
    std::vector<int> added, changed;
};

// Records the values that count as added or changed since this system's own last run. A newly
// added component turns up in both lists.
void watch_health(Query<const Health&, Added<Health>> added, Query<const Health&, Changed<Health>> changed,
                  ResMut<Seen> seen)
{
    for (const Health& h : added)
        seen->added.push_back(h.value);
    for (const Health& h : changed)
        seen->changed.push_back(h.value);
}

// One system acts according to `mode` and the watcher chained after it reports what it noticed in
// the same frame. The entity is spawned before the first update, so its addition is seen there and
// not again.
TEST(ChangeDetection, AddedChangedAndSetIfDifferentFollowTheSystemsLastRun)
{
    App app;
    app.init_resource<Seen>();
    const Entity e = app.world().spawn(Health{1});
    int mode = 0;
    app.add_systems(Update, chain([&mode](Query<Mut<Health>> q, Query<Health&> plain) {
                                      if (mode == 1)
                                          for (Mut<Health> h : q)
                                              h.set_if_neq(Health{1}); // equal: no change
                                      if (mode == 2)
                                          for (Mut<Health> h : q)
                                              h.set_if_neq(Health{2});
                                      if (mode == 3)
                                          for (Health& h : plain)
                                              (void)h; // mutable access alone counts
                                  },
                                  watch_health));
    // `mode` is captured by reference, so setting it here steers the system that is already
    // registered. The record is emptied before the update, and the returned copy therefore holds
    // this frame's findings alone.
    const auto step = [&](int m) {
        mode = m;
        Seen& seen = app.world().resource_mut<Seen>();
        seen = Seen{};
        app.update();
        return app.world().resource<Seen>();
    };
    Seen s = step(0);
    EXPECT_EQ(s.added, std::vector<int>{1});
    EXPECT_EQ(s.changed, std::vector<int>{1}) << "an addition is also a change";
    s = step(0);
    EXPECT_TRUE(s.added.empty());
    EXPECT_TRUE(s.changed.empty());
    s = step(1);
    EXPECT_TRUE(s.changed.empty()) << "set_if_neq with an equal value marks nothing";
    s = step(2);
    EXPECT_EQ(s.changed, std::vector<int>{2});
    s = step(3);
    EXPECT_EQ(s.changed, std::vector<int>{2}) << "mutable access marks even when the value stays";
    (void)e;
}

// Inserting the resource counts as a change for the first frame. Holding a ResMut without using it
// marks nothing, as the second frame shows, nor does set_if_neq with an equal value. Writing
// through the arrow marks a change even though the value stays 1.
TEST(ChangeDetection, ResourcesCarryTicksToo)
{
    App app;
    app.insert_resource(Health{1});
    std::vector<bool> changed;
    int mode = 0;
    app.add_systems(Update, chain([&](ResMut<Health> h) {
                                      if (mode == 1)
                                          h.set_if_neq(Health{1});
                                      if (mode == 2)
                                          h->value = 1;
                                  },
                                  [&](Res<Health> h) { changed.push_back(h.is_changed()); }));
    for (int m : {0, 0, 1, 2}) {
        mode = m;
        app.update();
    }
    EXPECT_EQ(changed, (std::vector<bool>{true, false, false, true}));
}

// ---- systems, locals, optional resources, conditions

TEST(Systems, LocalsAreKeptPerSystemAndOptionalResourcesMayBeAbsent)
{
    // The same lambda is registered twice and each registration keeps its own Local, which gives
    // 1, 1 and then 2, 2. A shared one would count 1 to 4.
    App app;
    std::vector<int> counts;
    auto counter = [&](Local<int> n) { counts.push_back(++*n); };
    app.add_systems(Update, systems(counter, counter));
    std::vector<bool> present;
    app.add_systems(Update, [&](std::optional<Res<Health>> h) { present.push_back(h.has_value()); });
    app.update();
    app.insert_resource(Health{});
    app.update();
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(present, (std::vector<bool>{false, true}));
}

// A group of parameters is fetched as its members would be one by one: the
// message cursor and the local are kept between runs, the optional resource
// may be absent, the query sees changes since the system's last run, and what
// the members read and write is the system's.
struct NoteDesk {
    // This flag marks the struct as a group, so a system can take it as a single parameter.
    static constexpr bool param_group = true;
    MessageReader<Note> notes;
    Local<int> runs;
    std::optional<Res<Health>> health;
};
struct HealthWatch {
    static constexpr bool param_group = true;
    Query<const Health&, Changed<Health>> changed;
    ResMut<Log> log;
};

// The Health component on the entity and the Health resource are independent here. Frame 1 has the
// message and the new component but no resource; frame 2 has just the resource; frame 3 has all
// three, since get_mut marks the component as changed.
TEST(Systems, AParameterGroupFetchesEachMemberAsItWouldAlone)
{
    App app;
    app.add_message<Note>().init_resource<Log>();
    const Entity e = app.world().spawn(Health{1});
    app.add_systems(Update, [](NoteDesk desk, HealthWatch watch, Commands) {
        ++*desk.runs;
        std::string line = std::to_string(*desk.runs) + (desk.health ? " health" : "");
        for (const Note& n : desk.notes.read())
            line += " " + n.text;
        for (const Health& h : watch.changed)
            line += " changed=" + std::to_string(h.value);
        watch.log->lines.push_back(line);
    });
    app.world().write_message(Note{"a"});
    app.update();
    app.insert_resource(Health{});
    app.update();
    app.world().get_mut<Health>(e)->value = 2;
    app.world().write_message(Note{"b"});
    app.update();
    EXPECT_EQ(app.world().resource<Log>().lines,
              (std::vector<std::string>{"1 a changed=1", "2 health", "3 health b changed=2"}));

    // The declared access has to list what the group members touch. Reading messages counts as a
    // read of the store, although the reader's cursor moves. The access is looked at after
    // initialize().
    auto system = make_system([](NoteDesk, HealthWatch) {});
    system->initialize(app.world());
    const Access& access = system->meta().access;
    EXPECT_EQ(access.resource_reads.size(), 2u); // the note store and Health
    EXPECT_EQ(access.resource_writes, std::vector<std::size_t>{type_id<Log>()});
    EXPECT_TRUE(std::ranges::find(access.component_reads, type_id<Health>()) != access.component_reads.end());
    EXPECT_TRUE(access.component_writes.empty());
}

// Used as a run condition: tests switch systems on and off by inserting or removing the Health
// resource.
bool health_exists(std::optional<Res<Health>> h) { return h.has_value(); }

// The same condition is attached once to a system and once to the set that holds another system.
// Both stay off until Health exists, and then run in registration order.
TEST(Systems, RunConditionsSkipSystemsAndSets)
{
    enum class Group { A };
    App app;
    app.init_resource<Log>();
    app.add_systems(Update, systems([](ResMut<Log> l) { l->lines.push_back("guarded"); }).run_if(health_exists));
    app.add_systems(Update, systems([](ResMut<Log> l) { l->lines.push_back("in set"); }).in_set(Group::A));
    app.configure_sets(Update, sets(Group::A).run_if(health_exists));
    app.update();
    EXPECT_TRUE(app.world().resource<Log>().lines.empty());
    app.insert_resource(Health{});
    app.update();
    EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"guarded", "in set"}));
}

// A system without parameters reaches only what lies outside the world.
std::vector<std::string> outside_calls;
// Takes no parameters, so a global is the only place where it can leave a trace. The vector keeps
// its contents between tests.
void outside_sys() { outside_calls.push_back("outside"); }

// The neighbours log how many calls were made before and after the function's place in the chain.
// In frame 1 the condition fails and both see 0; in frame 2 the count goes from 0 to 1, and in
// frame 3 from 1 to 2.
TEST(Systems, AParameterlessFunctionRunsInItsPlaceUnderItsCondition)
{
    outside_calls.clear();
    App app;
    app.init_resource<Log>();
    app.add_systems(Update, chain([](ResMut<Log> l) { l->lines.push_back("before:" + std::to_string(outside_calls.size())); },
                                  systems(outside_sys).run_if(health_exists),
                                  [](ResMut<Log> l) { l->lines.push_back("after:" + std::to_string(outside_calls.size())); }));
    app.update();
    app.insert_resource(Health{});
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<Log>().lines,
              (std::vector<std::string>{"before:0", "after:0", "before:0", "after:1", "before:1", "after:2"}));
}

// The function in the middle has no access to the world, but must not disturb the ticks by which
// the watcher recognises the change made before it in the same frame.
TEST(ChangeDetection, ASystemAfterAParameterlessOneSeesTheChangesBeforeIt)
{
    App app;
    app.init_resource<Seen>();
    app.world().spawn(Health{1});
    int value = 1;
    app.add_systems(Update, chain([&value](Query<Mut<Health>> q) {
                                      for (Mut<Health> h : q)
                                          h.set_if_neq(Health{value});
                                  },
                                  outside_sys, watch_health));
    app.update();
    // Clears the entry for the spawned component, which counted as a change in the first frame.
    app.world().resource_mut<Seen>() = Seen{};
    value = 2;
    app.update();
    EXPECT_EQ(app.world().resource<Seen>().changed, std::vector<int>{2});
    app.world().resource_mut<Seen>() = Seen{};
    // `value` is still 2, so set_if_neq writes nothing and the watcher has to stay quiet.
    app.update();
    EXPECT_TRUE(app.world().resource<Seen>().changed.empty()) << "nothing changed since the watcher's last run";
}

void outside_a() { outside_calls.push_back("a"); }
void outside_b() { outside_calls.push_back("b"); }

// Parameterless functions side by side run as one batch: in their places, each still one run of
// the world's tick.
TEST(Systems, ParameterlessFunctionsInARowRunInOrderAndEachMovesTheTick)
{
    static constexpr ScheduleLabel frame{"TestFrame"};
    outside_calls.clear();
    World world;
    world.init_resource<Log>();
    // The schedule is run directly on a World, without an App, so nothing else moves the tick.
    // Five systems give before + 5, and the log writer as the third carries before + 3.
    world.schedules().get_or_create(frame.name).add_systems(
        systems(outside_a, outside_b,
                [](ResMut<Log> l) { l->lines.push_back("between:" + std::to_string(outside_calls.size())); },
                outside_sys, outside_a));
    const Tick before = world.change_tick();
    world.run_schedule(frame);
    EXPECT_EQ(world.change_tick(), before + 5);
    EXPECT_EQ(world.resource_slot<Log>()->ticks.changed, stored_tick(before + 3)) << "the writer's own run";
    EXPECT_EQ(outside_calls, (std::vector<std::string>{"a", "b", "outside", "a"}));
    // The writer stands after outside_a and outside_b, so it finds two calls; the two functions
    // behind it must not have run yet.
    EXPECT_EQ(world.resource<Log>().lines, std::vector<std::string>{"between:2"});
}

// The condition belongs to the whole chain, not to each member. It is evaluated once in each of
// the two frames: true in the first, false in the second because Health is gone.
TEST(Systems, GroupConditionIsEvaluatedOnceBeforeItsFirstMember)
{
    // The first member removes what the condition checks; the second still runs in that frame.
    App app;
    app.init_resource<Log>().insert_resource(Health{});
    int evaluations = 0;
    app.add_systems(Update, chain([](Commands c, ResMut<Log> l) {
                                      // Commands are applied between chained members, so Health is
                                      // already removed when the second member runs. Evaluating
                                      // the condition again for that member would drop "b".
                                      c.remove_resource<Health>();
                                      l->lines.push_back("a");
                                  },
                                  [](ResMut<Log> l) { l->lines.push_back("b"); })
                                .run_if([&](std::optional<Res<Health>> h) {
                                    ++evaluations;
                                    return h.has_value();
                                }));
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(evaluations, 2);
}

// ---- ordering

void first_sys(ResMut<Log> l) { l->lines.push_back("first"); }
void second_sys(ResMut<Log> l) { l->lines.push_back("second"); }
void third_sys(ResMut<Log> l) { l->lines.push_back("third"); }

// Among systems that are free to run, the one registered earliest goes first. With first_sys set
// after third_sys, first_sys is held back, second_sys and third_sys run in their registered order,
// and first_sys comes last. Constraints between sets apply to the systems inside them.
TEST(Ordering, RegistrationOrderUnlessConstrained)
{
    enum class Phase { Early, Late };
    struct Case {
        const char* name;
        std::function<void(App&)> setup;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"registration order", [](App& a) { a.add_systems(Update, systems(first_sys, second_sys, third_sys)); },
         {"first", "second", "third"}},
        {"after a system", [](App& a) { a.add_systems(Update, systems(systems(first_sys).after(third_sys), second_sys, third_sys)); },
         {"second", "third", "first"}},
        {"before a system", [](App& a) { a.add_systems(Update, systems(first_sys, second_sys, systems(third_sys).before(first_sys))); },
         {"second", "third", "first"}},
        {"chained sets",
         [](App& a) {
             a.add_systems(Update, systems(systems(first_sys).in_set(Phase::Late), systems(second_sys).in_set(Phase::Early)));
             // The sets are configured after the systems were added to them; the order still takes
             // effect, since nothing has run yet.
             a.configure_sets(Update, sets(Phase::Early, Phase::Late).chain());
         },
         {"second", "first"}},
        {"set before set",
         [](App& a) {
             a.add_systems(Update, systems(systems(first_sys).in_set(Phase::Late), systems(second_sys).in_set(Phase::Early)));
             a.configure_sets(Update, sets(Phase::Late).after(Phase::Early));
         },
         {"second", "first"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        app.init_resource<Log>();
        // Each row gets a fresh App, so constraints from one case can't reach the next.
        c.setup(app);
        app.update();
        EXPECT_EQ(app.world().resource<Log>().lines, c.want);
    }
}

// Registering the two contradictory constraints is still accepted; the cycle is found when the
// schedule is first run. EXPECT_DEATH runs that update in a child process and matches "cycle"
// against its error output.
TEST(OrderingDeathTest, CycleStops)
{
    App app;
    app.init_resource<Log>();
    app.add_systems(Update, systems(systems(first_sys).after(second_sys), systems(second_sys).after(first_sys)));
    EXPECT_DEATH(app.update(), "cycle");
}

// ---- commands

struct Marker {
    int n = 0;
};

// Chaining adds a point between members where commands are applied; plain systems get none. The
// same spawn lambda is registered both ways, and the counts show the difference.
TEST(Commands, AppliedBetweenChainedMembersAndAtScheduleEnd)
{
    App app;
    std::vector<std::size_t> seen;
    auto spawn = [](Commands c) { c.spawn(Marker{1}); };
    auto count = [&](Query<const Marker&> q) { seen.push_back(q.count()); };
    app.add_systems(Update, chain(spawn, count));
    app.add_systems(Update, systems(count, spawn, count)); // unchained: deferred to the schedule's end
    app.update();
    // chain: spawn, count(1); group: count(1), spawn, count(1); end: both applied -> 2 entities
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(app.world().entity_count(), 2u);
}

TEST(Commands, EntityAndResourceCommands)
{
    App app;
    Entity parent, child;
    // spawn() hands out the entity's id at once, though the entity itself appears when the
    // commands are applied. This is why the parent's id can be used for the child and be kept for
    // the checks below.
    app.add_systems(Startup, [&](Commands c) {
        parent = c.spawn(Name{"parent"}).id();
        child = c.spawn(Name{"child"}).set_parent(parent).id();
        c.insert_resource(Health{3});
        // Commands run in the order they were issued, so the name given at spawning is there to be
        // removed.
        c.entity(parent).insert(Marker{5}).remove<Name>();
    });
    app.update();
    World& w = app.world();
    EXPECT_EQ(w.resource<Health>().value, 3);
    EXPECT_EQ(w.get<Marker>(parent)->n, 5);
    EXPECT_FALSE(w.has<Name>(parent));
    EXPECT_EQ(w.get<Parent>(child)->entity, parent);

    // This system is added after the first update and runs from the second on. Despawning the
    // parent takes the child with it, as the checks below show, although the child is not
    // mentioned here.
    app.add_systems(Update, [&](Commands c) {
        c.entity(parent).despawn();
        c.entity(parent).insert(Marker{6}); // aimed at a despawned entity: skipped
        c.remove_resource<Health>();
    });
    app.update();
    EXPECT_FALSE(w.is_alive(parent));
    EXPECT_FALSE(w.is_alive(child));
    EXPECT_FALSE(w.contains_resource<Health>());
}

// ---- nested schedules

inline constexpr ScheduleLabel MapLoad{"MapLoad"};

// A system that takes World& may start another schedule from within its own run. It counts
// entities before and after, which shows when the commands of the outer and of the nested schedule
// take effect.
TEST(Schedules, NestedRunFromAnExclusiveSystem)
{
    App app;
    app.init_resource<Log>();
    app.add_schedule(MapLoad);
    app.add_systems(MapLoad, [](Commands c, ResMut<Log> l) {
        c.spawn(Marker{});
        l->lines.push_back("load");
    });
    app.add_systems(Update, chain([](Commands c) { c.spawn(Marker{}); },
                                  [](World& w) {
                                      w.resource_mut<Log>().lines.push_back(fmt::format("before {}", w.entity_count()));
                                      EXPECT_TRUE(w.run_schedule(MapLoad));
                                      w.resource_mut<Log>().lines.push_back(fmt::format("after {}", w.entity_count()));
                                      // Asking for a schedule that was not added returns false and
                                      // runs nothing.
                                      EXPECT_FALSE(w.run_schedule(ScheduleLabel{"Nowhere"}));
                                  }));
    app.update();
    EXPECT_EQ(app.world().resource<Log>().lines,
              (std::vector<std::string>{"before 1", "load", "after 2"}))
        << "commands before an exclusive system are applied first; the nested run applies its own at its end";
}

// ---- observers

struct Hit {
    int damage = 0;
};

// An event aimed at an entity reaches the global observer first and then the entity's own; one
// without a target reaches only the global observer. Triggering runs them at once, without an
// update in between.
TEST(Observers, EntityAndGlobalObserversRunOnTrigger)
{
    App app;
    app.init_resource<Log>();
    app.add_observer([](Trigger<Hit> t, ResMut<Log> l) { l->lines.push_back(fmt::format("global {}", t->damage)); });
    Entity target;
    app.add_systems(Startup, [&](Commands c) {
        // Two observers hang on the same entity. The second one writes through Commands, so the
        // test can check that an observer's commands take effect without waiting for a schedule to
        // end.
        target = c.spawn()
                     .observe([](Trigger<Hit> t, ResMut<Log> l) { l->lines.push_back(fmt::format("a {}", t.event().damage)); })
                     .observe([](Trigger<Hit> t, Commands c) { c.entity(t.target()).insert(Marker{t->damage}); })
                     .id();
    });
    app.update();
    World& w = app.world();
    w.trigger_targets(Hit{3}, target);
    w.trigger(Hit{4});
    EXPECT_EQ(w.resource<Log>().lines, (std::vector<std::string>{"global 3", "a 3", "global 4"}));
    EXPECT_EQ(w.get<Marker>(target)->n, 3) << "an observer's commands are applied right after it";

    w.despawn(target);
    w.resource_mut<Log>().lines.clear();
    // The entity's observers went with it, but the event is still delivered to the global one,
    // even though its target is dead.
    w.trigger_targets(Hit{5}, target);
    EXPECT_EQ(w.resource<Log>().lines, std::vector<std::string>{"global 5"});
}

// ---- plugins and exit

struct CountingPlugin {
    // Offset added to the Health value, which lets the result show that this very instance was
    // built.
    int start = 0;
    void build(App& app) const
    {
        // Looks at the world during build, so the outcome depends on what was inserted earlier. A
        // missing Health gives -1, which no valid sum in these tests equals.
        const Health* before = app.world().get_resource<Health>();
        app.insert_resource(Marker{before ? before->value + start : -1});
    }
};
struct OuterPlugin {
    void build(App& app) const { app.add_plugins(CountingPlugin{10}); }
};

// OuterPlugin adds CountingPlugin{10} while it is itself being built, and Health{2} is already
// there, so the marker becomes 2 + 10 = 12. This also shows that build runs inside add_plugins and
// doesn't wait for the first update.
TEST(Plugins, BuildRunsAtOnceSeesEarlierResourcesAndMayAddPlugins)
{
    App app;
    app.insert_resource(Health{2}).add_plugins(OuterPlugin{});
    EXPECT_EQ(app.world().resource<Marker>().n, 12);
    EXPECT_TRUE(app.is_plugin_added<CountingPlugin>());
}

// The first CountingPlugin comes in through OuterPlugin. The second has a different `start` but
// still counts as the same plugin, so the check goes by type and not by value.
TEST(PluginsDeathTest, SamePluginTwiceStops)
{
    App app;
    app.add_plugins(OuterPlugin{});
    EXPECT_DEATH(app.add_plugins(CountingPlugin{}), "plugin added twice");
}

// Counts its own destruction through a pointer to the test's counter. Moving empties the source,
// so however often the value is moved into storage, only the last holder counts.
struct DropSpy {
    int* drops;
    DropSpy(int* d) : drops(d) {}
    DropSpy(DropSpy&& o) noexcept : drops(std::exchange(o.drops, nullptr)) {}
    DropSpy& operator=(DropSpy&& o) noexcept
    {
        drops = std::exchange(o.drops, nullptr);
        return *this;
    }
    ~DropSpy()
    {
        if (drops)
            ++*drops;
    }
};

TEST(Exit, FrameFinishesFirstErrorWinsWorldTornDownInsideRun)
{
    // Declared before the App, so the counter still exists whenever the spy inside the world is
    // destroyed.
    int drops = 0;
    App app;
    app.insert_resource(DropSpy{&drops});
    std::vector<std::string> after;
    app.add_systems(Update, chain([](MessageWriter<AppExit> exit, Res<FrameCount> f) {
                                      // Three exit messages are written in the same frame.
                                      // Error(3) has to win over the success before it and over
                                      // the later Error(4).
                                      if (f->value == 2) {
                                          exit.write(AppExit::success());
                                          exit.write(AppExit::error(3));
                                          exit.write(AppExit::error(4));
                                      }
                                  },
                                  [&](Res<FrameCount> f) { after.push_back(fmt::format("after {}", f->value)); }));
    const AppExit result = app.run();
    EXPECT_EQ(to_string(result), "Error(3)");
    EXPECT_EQ(after.back(), "after 2") << "the frame that asked to exit runs to its end";
    // The App is still in scope here, so the one drop must have come from run() itself and not
    // from the App's destructor.
    EXPECT_EQ(drops, 1) << "resources are destroyed before run() returns";
    EXPECT_EQ(to_string(AppExit::success()), "Success");
}

// ---- frame counter

TEST(FrameCounter, ZeroDuringStartupAndFirstFrameThenCountsFinishedFrames)
{
    // Within a frame First and Last see the same number, so the counter moves on after Last has
    // run. Two updates give Startup 0, First 0, Last 0, then First 1 and Last 1.
    App app;
    std::vector<std::uint32_t> values;
    app.add_systems(Startup, [&](Res<FrameCount> f) { values.push_back(f->value); });
    app.add_systems(First, [&](Res<FrameCount> f) { values.push_back(f->value); });
    app.add_systems(Last, [&](Res<FrameCount> f) { values.push_back(f->value); });
    app.update();
    app.update();
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0, 0, 0, 1, 1}));
    // At the largest 32-bit value the next finished frame takes the counter back to 0, so code
    // that compares frame numbers has to expect a smaller one.
    app.world().resource_mut<FrameCount>().value = UINT32_MAX;
    app.update();
    EXPECT_EQ(app.world().resource<FrameCount>().value, 0u) << "wraps";
}

} // namespace
} // namespace core
