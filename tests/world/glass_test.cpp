// Window panes: loading them, what hits, bumps, blasts, map events and the
// host's states do to them, and a host and a client agreeing on them.
#include "world/glass.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "core/time.hpp"
#include "base/event_log.hpp"
#include "support/collision_worlds.hpp"
#include "world/map_change.hpp"
#include "world/physics_plugin.hpp"
#include "world/shootable.hpp"

namespace world::glass {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using events::Instigator;

// Infinite damage is how a request asks for a certain break whatever the health; trigger_requests
// uses it for map events.
const float INF = std::numeric_limits<float>::infinity();
// Compares false with everything, itself included, so a plain range check does not catch it.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The location is what the break lines print after at=. The collider stays unset, and visual and
// mesh are default entities, because the tests using this read the lists in the outcome and not a
// world.
GlassPane pane_of(std::string name, std::int32_t health, std::string tag = "")
{
    GlassPane pane;
    pane.name = std::move(name);
    pane.tag = std::move(tag);
    pane.initial_health = pane.health = health;
    pane.location = {10, 20, 30};
    pane.visual = core::Entity{};
    pane.mesh = core::Entity{};
    return pane;
}

// Holds what has to last from one apply to the next: the panes, the random state, the collected
// outcome and the events raised. Each apply makes a new context that points into this struct.
struct PaneRun {
    Glass glass;
    GlassOutcome outcome;
    std::uint32_t random = 0;
    std::vector<std::pair<std::string, std::uint32_t>> effects;
    events::MapEvents events;

    // With library false, spawn_effect stays an empty function, as in a program without effects.
    // The clock is left at its default, hence clock=0.000 in the expected lines.
    void apply(const GlassFrame& frame, bool library = true, bool client = false)
    {
        GlassContext context;
        context.events = &events;
        context.client = client;
        context.random = &random;
        if (library)
            context.spawn_effect = [&](std::string_view name, glm::vec3, std::uint32_t seed) {
                effects.emplace_back(std::string(name), seed);
                return true;
            };
        apply_glass_requests(glass, frame, context, outcome);
    }
};

GlassFrame requests(std::vector<GlassRequest> list)
{
    return GlassFrame{std::move(list), {}};
}

// Damage becomes a whole number and is taken from the health, and a pane breaks when that leaves 0
// or less. Infinity of either sign breaks it at once, logged as damage 0 and leaving health 0; NaN
// counts as 0. Conversion and subtraction both stop at the ends of the 32-bit range: 3e9 becomes
// 2147483647, and -5 minus that stays at -2147483648.
TEST(GlassHits, HealthCracksAndBreaks)
{
    struct Case {
        const char* name;
        std::int32_t health;
        std::vector<float> damage;
        std::vector<std::string> hits;
        std::vector<std::string> broken;
        std::int32_t health_after;
    };
    // The lowest health is written as -2147483647 - 1 because 2147483648 does not fit an int
    // before the minus sign is applied. In the other direction, 5 + 2147483648 would be 2147483653
    // and is held at 2147483647.
    const Case cases[] = {
        {"two hits of 1 on health 2", 2, {1.0f, 1.0f}, {"pane=P cause=hit damage=1 health=1"},
         {"clock=0.000 pane=P cause=hit damage=1 at=(10, 20, 30)"}, 0},
        {"an infinite hit breaks with damage 0", 500, {INF}, {}, {"clock=0.000 pane=P cause=hit damage=0 at=(10, 20, 30)"},
         0},
        {"so does minus infinity", 500, {-INF}, {}, {"clock=0.000 pane=P cause=hit damage=0 at=(10, 20, 30)"}, 0},
        {"a NaN hit is a hit of 0", 5, {NaN}, {"pane=P cause=hit damage=0 health=5"}, {}, 5},
        {"the lowest damage cannot wrap the health", 5, {-2147483648.0f},
         {"pane=P cause=hit damage=-2147483648 health=2147483647"}, {}, 2147483647},
        {"the highest breaks without wrapping", -5, {3e9f},
         {}, {"clock=0.000 pane=P cause=hit damage=2147483647 at=(10, 20, 30)"}, -2147483647 - 1},
        {"requests after the break are ignored", 1, {5.0f, 5.0f}, {},
         {"clock=0.000 pane=P cause=hit damage=5 at=(10, 20, 30)"}, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        PaneRun run;
        run.glass.panes.push_back(pane_of("P", c.health));
        std::vector<GlassRequest> list;
        for (const float damage : c.damage)
            list.push_back({0, damage, "hit"});
        // All hits go in as one frame, so the last case shows that a pane broken by one request
        // ignores the later ones in the same list.
        run.apply(requests(list));
        // The hit that breaks a pane logs glass_broken alone, which is why a single fatal hit
        // expects no glass_hit line.
        EXPECT_EQ(log.fields_of("glass_hit"), c.hits);
        EXPECT_EQ(log.fields_of("glass_broken"), c.broken);
        EXPECT_EQ(run.glass.panes[0].health, c.health_after);
        EXPECT_FALSE(run.glass.panes[0].cracked) << "a hit alone never cracks a pane";
        EXPECT_EQ(run.glass.panes[0].broken, !c.broken.empty());
    }
}

// Of 3 health the first hit leaves 2, and the second, of 5, breaks the pane. Both make a sound and
// an effect, but the collider is switched off and the pane hidden once, by the break.
TEST(GlassHits, SoundsEffectsAndTheRandomState)
{
    PaneRun run;
    run.glass.panes.push_back(pane_of("P", 3));
    // Set so that the break has a collider to list in colliders_off.
    run.glass.panes[0].collider = core::Entity{};
    run.apply(requests({{0, 1.0f, "hit"}, {0, 5.0f, "hit"}}));
    // Each sound steps the state once; with the library each effect adds 1 and takes it as its seed.
    std::uint32_t state = 0;
    std::vector<std::string> sounds;
    std::vector<std::uint32_t> seeds;
    for (int i = 0; i < 2; ++i) {
        // From 0 the first step gives 12345. Bit 16 of that is 0, which picks bullethitglass, and
        // the effect then gets 12346 as its seed. Unsigned arithmetic wraps by definition, so the
        // sequence is the same on each platform. The sound must draw before the effect, or later
        // sounds and seeds would differ.
        state = state * 1103515245u + 12345u;
        sounds.push_back((state >> 16) & 1u ? "BHWeaponSound.bullethitglass2" : "BHWeaponSound.bullethitglass");
        seeds.push_back(++state);
    }
    ASSERT_EQ(run.outcome.broken.sounds.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const audio::PlaySound& sound = run.outcome.broken.sounds[i];
        EXPECT_EQ(sound.sound, sounds[i]);
        // The pane's location is in map units, so the sound's point has to go through the
        // conversion to engine space.
        EXPECT_EQ(sound.pos.point, map::engine_point({10, 20, 30}));
        EXPECT_EQ(sound.volume, 150.0f);
        EXPECT_EQ(sound.radius, 80.0f);
        EXPECT_EQ(sound.pitch, 1.0f);
        EXPECT_EQ(sound.slot, audio::SoundSlot::None);
        EXPECT_FALSE(sound.if_slot_free);
    }
    EXPECT_THAT(run.effects, ElementsAre(std::pair<std::string, std::uint32_t>{"BHMod.WindowGlassEmitter", seeds[0]},
                                         std::pair<std::string, std::uint32_t>{"BHMod.BreakWindowGlassEmitter",
                                                                               seeds[1]}));
    EXPECT_EQ(run.random, state);
    EXPECT_THAT(run.outcome.broken.colliders_off, ElementsAre(core::Entity{}));
    EXPECT_THAT(run.outcome.broken.hidden, ElementsAre(core::Entity{}));

    // Without an effect library the state steps only for the sound.
    PaneRun bare;
    bare.glass.panes.push_back(pane_of("P", 3));
    bare.apply(requests({{0, 1.0f, "hit"}}), false);
    // One step from 0 gives 0 * 1103515245 + 12345, and no effect adds its 1.
    EXPECT_EQ(bare.random, 12345u);
    EXPECT_THAT(bare.effects, IsEmpty());
}

// A break cracks the unbroken panes with the same tag, in any case, and sets their health to 1, so
// the next hit of 1 finishes them. For Shop these are A and B: C has another tag and Gone is
// already broken, hence panes=2. In the other two cases the panes except C share a tag as well,
// yet nothing is grouped.
TEST(GlassGroups, BreakingATaggedPaneCracksItsGroup)
{
    struct Case {
        const char* name;
        std::string tag;
        std::vector<std::string> cracked_lines;
        std::vector<bool> cracked; // of the other panes
    };
    const Case cases[] = {
        {"the tag in any case", "Shop", {"tag=Shop panes=2"}, {true, true, false, false}},
        {"the class name groups nothing", "BHGlassMover", {}, {false, false, false, false}},
        {"nor does an empty tag", "", {}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        PaneRun run;
        run.glass.panes = {pane_of("Hit", 1, c.tag), pane_of("A", 50, c.tag == "Shop" ? "SHOP" : c.tag),
                           pane_of("B", 50, c.tag), pane_of("C", 50, "Other"), pane_of("Gone", 50, c.tag)};
        // B starts cracked but with its full 50 health. That tells a pane reached by the group,
        // which drops to 1, from one that merely stayed cracked.
        run.glass.panes[2].cracked = true; // already cracked ones count too
        run.glass.panes[4].broken = true;
        run.apply(requests({{0, 5.0f, "hit"}}));
        EXPECT_EQ(log.fields_of("glass_cracked"), c.cracked_lines);
        for (std::size_t i = 1; i < 5; ++i) {
            SCOPED_TRACE(run.glass.panes[i].name);
            const bool grouped = c.cracked[i - 1];
            // Index 2 is B, which was cracked beforehand and stays so whether or not the group
            // reaches it.
            EXPECT_EQ(run.glass.panes[i].cracked, grouped || i == 2);
            EXPECT_EQ(run.glass.panes[i].health, grouped ? 1 : 50);
        }
    }
    EXPECT_TRUE(is_group_tag("Shop"));
    EXPECT_FALSE(is_group_tag("bhglassmover"));
}

// Of the five events the first and the last count. For each of these, A and B get a request to
// break, while D, already broken, is only logged; that makes four requests. C has another tag and
// is not mentioned.
TEST(GlassEvents, MapEventsBreakPanesOfTheirTag)
{
    Glass glass;
    glass.panes = {pane_of("A", 50, "Alarm"), pane_of("B", 50, "ALARM"), pane_of("C", 50, "Other"),
                   pane_of("D", 50, "alarm")};
    glass.panes[3].broken = true;
    const Instigator zed{Instigator::Kind::Zed, 3};
    // The three flags after the instigator mark, in order, a trigger as opposed to an untrigger, a
    // client's own start event, and an event received from the host. A pane reacts when the first
    // is true and the other two are false.
    const std::vector<events::MapEventFired> fired = {
        {"alarm", zed, true, false, false},
        {"alarm", std::nullopt, false, false, false},        // an untrigger
        {"alarm", std::nullopt, true, true, false},          // a client's own start event
        {"alarm", std::nullopt, true, false, true},          // from the host
        {"Alarm", Instigator{}, true, false, false},
    };
    const auto log = havenrun::capture_events();
    GlassFrame frame;
    trigger_requests(glass, fired, 2.5f, frame);
    EXPECT_THAT(log.fields_of("glass_trigger"),
                ElementsAre("clock=2.500 pane=A event=alarm instigator=zed3 result=break",
                            "clock=2.500 pane=B event=alarm instigator=zed3 result=break",
                            "clock=2.500 pane=D event=alarm instigator=zed3 result=ignored_broken",
                            "clock=2.500 pane=A event=Alarm instigator=player result=break",
                            "clock=2.500 pane=B event=Alarm instigator=player result=break",
                            "clock=2.500 pane=D event=Alarm instigator=player result=ignored_broken"));
    ASSERT_EQ(frame.requests.size(), 4u);
    EXPECT_EQ(frame.requests[0].cause, "trigger");
    EXPECT_EQ(frame.requests[0].damage, INF);

    // The pane's event goes to the graph with the first instigator remembered for it.
    glass.panes[0].event = "Shattered";
    PaneRun run;
    // Each run takes its own copy of the panes, so the client run below starts with A and B
    // unbroken as well.
    run.glass = glass;
    run.apply(frame);
    // A is asked to break twice, for the zed and then for the player. The first request breaks it
    // and the second finds it broken, so its event is raised once, in the zed's name. B breaks
    // too, but has no event to raise.
    ASSERT_EQ(run.events.pending.size(), 1u);
    EXPECT_EQ(run.events.pending[0].event, "Shattered");
    EXPECT_EQ(run.events.pending[0].sender, "A");
    EXPECT_EQ(run.events.pending[0].instigator, std::optional(zed));
    EXPECT_TRUE(run.glass.panes[1].broken);

    // A client breaks its pane but leaves the event to the host.
    PaneRun client;
    client.glass = glass;
    client.apply(frame, true, true);
    EXPECT_TRUE(client.glass.panes[0].broken);
    EXPECT_TRUE(client.events.pending.empty());
}

// Speed counts from 10 upwards; 9.9 is too slow. For the player the pane must also be cracked. A
// zed needs no crack, and its melee bump adds a request even when it is slow, placed after the
// speed request if there is one. A pane index past the end gives nothing.
TEST(GlassBumps, WhoBreaksWhat)
{
    struct Case {
        const char* name;
        // Player bumps have 0 in the first two values, zed bumps 1 and 25. The third value is the
        // pane's index and the last the speed.
        GlassBump bump;
        bool cracked;
        std::vector<std::string> causes;
    };
    const Case cases[] = {
        {"the player at speed on a cracked pane", {0, 0.0f, 0, 10.0f}, true, {"bump_speed"}},
        {"the player on an uncracked pane", {0, 0.0f, 0, 500.0f}, false, {}},
        {"the player too slowly", {0, 0.0f, 0, 9.9f}, true, {}},
        {"a zed at speed: speed, then melee", {1, 25.0f, 0, 12.0f}, false, {"bump_speed", "zed_bump_melee"}},
        {"a slow zed: melee only", {1, 25.0f, 0, 1.0f}, false, {"zed_bump_melee"}},
        {"a pane of another map", {1, 25.0f, 4, 12.0f}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Glass glass;
        glass.panes.push_back(pane_of("P", 1));
        glass.panes[0].cracked = c.cracked;
        GlassFrame frame;
        bump_requests(glass, {c.bump}, frame);
        std::vector<std::string> causes;
        for (const GlassRequest& request : frame.requests)
            causes.push_back(request.cause);
        EXPECT_EQ(causes, c.causes);
    }
    // A cracked pane of health 1 breaks under the player at speed 10.
    PaneRun run;
    // Carries the first case through to the pane itself, since bump_requests only fills the frame
    // and the breaking happens in apply_glass_requests.
    run.glass.panes.push_back(pane_of("P", 1));
    run.glass.panes[0].cracked = true;
    GlassFrame frame;
    bump_requests(run.glass, {{0, 0.0f, 0, 10.0f}}, frame);
    run.apply(frame);
    EXPECT_TRUE(run.glass.panes[0].broken);
}

// Damage falls off in a straight line, damage * (1 - distance / radius), with the distance taken
// as at least 1. At the origin that is 100 * (1 - 1/100) = 99, halfway out 50 and at the radius 0.
// The source siren_scream, in exactly this spelling, deals a flat 100000 within the radius;
// Siren_Scream gets the ordinary 100 * (1 - 99/100) = 1. A radius of 0 or NaN reaches no pane.
TEST(GlassBlasts, FalloffSightAndTheSirensScream)
{
    struct Case {
        const char* name;
        const char* source;
        glm::vec3 pane; // served-game units
        float radius;
        bool sight;
        std::vector<std::string> causes;
        float damage;
    };
    const Case cases[] = {
        {"at the origin the distance is 1", "pipe", {0, 0, 0}, 100.0f, false, {"pipe distance=1"}, 99.0f},
        {"halfway out", "pipe", {0, 50, 0}, 100.0f, false, {"pipe distance=50"}, 50.0f},
        {"exactly at the radius", "pipe", {0, 100, 0}, 100.0f, false, {"pipe distance=100"}, 0.0f},
        {"beyond it", "pipe", {0, 101, 0}, 100.0f, false, {}, 0.0f},
        {"the siren's scream", "siren_scream", {0, 99, 0}, 100.0f, false, {"siren_scream distance=99"}, 100000.0f},
        {"the scream's name in another case", "Siren_Scream", {0, 99, 0}, 100.0f, false,
         {"Siren_Scream distance=99"}, 1.0f},
        {"behind the wall, tested", "siren_scream", {0, 400, 0}, 1000.0f, true, {}, 0.0f},
        {"behind the wall, untested", "pipe", {0, 400, 0}, 1000.0f, false, {"pipe distance=400"}, 60.0f},
        {"radius 0", "pipe", {0, 0, 0}, 0.0f, false, {}, 0.0f},
        {"a NaN radius, even screaming", "siren_scream", {0, 0, 0}, NaN, false, {}, 0.0f},
    };
    physics::PhysicsWorld physics;
    test_worlds::SoupBuilder wall;
    // The wall fills 4 to 5 m along the engine's x axis. A pane at map y = 400 is 8 m along that
    // same axis, so the wall stands between it and a blast at the origin.
    wall.box({4.0f, -10.0f, -10.0f}, {5.0f, 10.0f, 10.0f}).add_to(physics, 1);
    // Despite the type's name, a result of true means that the way is blocked.
    const SightTest sight = [&](glm::vec3 from, glm::vec3 to) { return shootable::blast_blocked(physics, from, to); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Glass glass;
        glass.panes.push_back(pane_of("P", 1));
        glass.panes[0].location = c.pane;
        // A broken pane at the same spot. If blast_requests did not skip it, each case within
        // reach would give two causes instead of one.
        glass.panes.push_back(pane_of("Broken", 1));
        glass.panes[1].location = c.pane;
        glass.panes[1].broken = true;
        // The 100 after the radius is the full damage, and c.sight says whether the blast asks for
        // the sight test at all.
        const door::DoorBlast blast{{door::DoorDamageBy::Kind::Zed, 1}, std::nullopt, c.source, {0, 0, 0}, c.radius,
                                    100.0f, c.sight, false};
        GlassFrame frame;
        blast_requests(glass, {blast}, sight, frame);
        std::vector<std::string> causes;
        for (const GlassRequest& request : frame.requests)
            causes.push_back(request.cause);
        EXPECT_EQ(causes, c.causes);
        // Without a request there is no damage to compare, and the check of the causes above has
        // already covered that case.
        if (!frame.requests.empty())
            EXPECT_NEAR(frame.requests[0].damage, c.damage, 1e-3f);
    }
    // A blast at exactly its radius hits a pane without breaking it.
    PaneRun run;
    run.glass.panes.push_back(pane_of("P", 5));
    run.glass.panes[0].location = {0, 100, 0};
    GlassFrame frame;
    // The sight test can be left empty because this blast does not ask for one.
    blast_requests(run.glass, {{{}, std::nullopt, "pipe", {0, 0, 0}, 100.0f, 100.0f, false, false}}, {}, frame);
    const auto log = havenrun::capture_events();
    run.apply(frame);
    // Zero damage still goes through as a hit, with a log line and the health left at 5.
    EXPECT_THAT(log.fields_of("glass_hit"), ElementsAre("pane=P cause=pipe distance=100 damage=0 health=5"));
}

// The list has one byte per pane in pane order: 0 for whole, 1 for cracked, 2 for broken. A crack
// is applied here directly, while a break becomes a request with the cause from_host and so takes
// the same path as other breaks. Reading stops at the end of the list or of the panes, whichever
// comes first.
TEST(GlassHostState, ClientsFollowWhatTheyHave)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> states;
        std::vector<std::string> from_host; // glass_cracked_from_host
        std::vector<std::size_t> breaks;
    };
    const Case cases[] = {
        {"cracks and breaks", {1, 2, 0}, {"pane=A"}, {1}},
        {"a short list", {2}, {}, {0}},
        {"a long list is read only as far as the panes go", {0, 0, 1, 2, 2, 2}, {"pane=C"}, {}},
        {"nothing for panes already so", {0, 0, 0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        Glass glass;
        glass.panes = {pane_of("A", 50), pane_of("B", 50), pane_of("C", 50)};
        GlassFrame frame;
        GlassOutcome outcome;
        follow_host_panes(glass, c.states, frame, outcome);
        EXPECT_EQ(log.fields_of("glass_cracked_from_host"), c.from_host);
        std::vector<std::size_t> breaks;
        for (const GlassRequest& request : frame.requests) {
            EXPECT_EQ(request.cause, "from_host");
            breaks.push_back(request.pane);
        }
        EXPECT_EQ(breaks, c.breaks);
        // The requested breaks have not been applied yet, so those panes still have 50 health; a
        // pane cracked by the host is already at 1.
        for (const GlassPane& pane : glass.panes)
            EXPECT_EQ(pane.health, pane.cracked ? 1 : 50);
    }
    Glass glass;
    glass.panes = {pane_of("A", 50), pane_of("B", 50), pane_of("C", 50)};
    glass.panes[1].cracked = true;
    // C is both cracked and broken, and broken wins in the published state, giving 2.
    glass.panes[2].cracked = glass.panes[2].broken = true;
    EXPECT_EQ(pane_states(glass), (std::vector<std::uint8_t>{0, 1, 2}));
}

// The middle pane differs in three ways. Its health of 1 makes it start cracked, with its mesh
// listed for the cracked material. It has no triangles, so no collider is requested for it. Its
// tag is the class name, so the report counts two tagged panes, not three.
TEST(GlassLoad, CollidersCracksAndTheReport)
{
    const auto log = havenrun::capture_events();
    GlassSetup setup;
    GlassSetupPane pane;
    pane.name = "Front";
    pane.tag = "Shop";
    pane.health = 2;
    pane.collision.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    pane.collision.triangles = {{0, 1, 2}};
    GlassSetupPane last = pane;
    last.name = "Last";
    last.tag = "bhglassmover";
    last.event = "Broke";
    last.health = 1;
    last.collision = {};
    setup.panes = {pane, last, pane};
    std::vector<std::size_t> spawned;
    GlassOutcome outcome;
    const Glass glass = build_glass(
        setup,
        [&](GlassSetupPane& entry, std::size_t index) {
            EXPECT_EQ(entry.collision.triangles.size(), 1u);
            spawned.push_back(index);
            return core::Entity{};
        },
        outcome);
    // Building empties the setup, so a second build from it would find no panes.
    EXPECT_TRUE(setup.panes.empty());
    EXPECT_THAT(spawned, ElementsAre(0u, 2u));
    ASSERT_EQ(glass.panes.size(), 3u);
    EXPECT_TRUE(glass.panes[1].cracked) << "a pane on its last hit starts cracked";
    EXPECT_FALSE(glass.panes[1].collider);
    EXPECT_THAT(outcome.cracked_meshes, ElementsAre(core::Entity{}));
    // The healths 2, 1 and 2 are reported as [1, 2] and not pane by pane.
    EXPECT_THAT(log.fields_of("glass_loaded"), ElementsAre("panes=3 colliders=2 cracked=1 cracked_material=false "
                                                           "tagged=2 with_event=1 health=[1, 2]"));
}

// ---- in a running program: a host and a client, each in its own world

struct PaneWorld {
    // Each instance is a whole program of its own, so a host and a client fit into one test. Their
    // worlds share nothing except what the test copies across.
    core::App app;

    explicit PaneWorld(door::DoorRole role)
    {
        app.insert_resource(core::ManualClock{});
        app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
        app.add_plugins(physics::PhysicsPlugin{}, door::DoorPlugin{}, GlassPlugin{});
        app.init_resource<events::MapEffectNet>().init_asset<render::gpu::StandardMaterial>();
        app.update();
        app.world().resource_mut<door::DoorNet>().role = role;
        auto& materials = app.world().resource_mut<core::Assets<render::gpu::StandardMaterial>>();
        // A different handle from the cracked material added below, so shows_cracks can tell that
        // a pane's material was swapped.
        const auto clear = materials.add(render::gpu::StandardMaterial{});
        GlassSetup& setup = app.world().resource_mut<GlassSetup>();
        setup.cracked_material = materials.add(render::gpu::StandardMaterial{});
        for (const char* name : {"Front", "Side"}) {
            GlassSetupPane pane;
            pane.name = name;
            // The list is empty only for the first name, so Front stands at x = 0 and Side at x =
            // 10, out of the way of the ray in blocks_shot.
            pane.collider_translation = {setup.panes.empty() ? 0.0f : 10.0f, 0.0f, 0.0f};
            pane.tag = "Shop";
            pane.health = 50;
            pane.collision.vertices = {{-1, 0, 1}, {1, 0, 1}, {1, 2, 1}, {-1, 2, 1}};
            pane.collision.triangles = {{0, 1, 2}, {0, 2, 3}};
            // Spawned entities, unlike the defaults in pane_of, because the test reads visibility
            // and material back from the world.
            pane.visual = app.world().spawn();
            pane.mesh = app.world().spawn(render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{clear});
            setup.panes.push_back(pane);
        }
        // The panes are built from the setup here, so the materials and the pane list have to be
        // in place first.
        app.world().run_schedule(map_change::PostMapLoad);
    }
    void frame()
    {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(20));
        app.update();
    }
    const GlassPane& pane(std::size_t i) { return app.world().resource<Glass>().panes[i]; }
    bool blocks_shot()
    {
        // The ray starts at z = -5 at a height of 1 m and meets Front, which stands at z = 1,
        // after 6 of its 10 m.
        return app.world()
            .resource<physics::PhysicsWorld>()
            .cast_ray({0.0f, 1.0f, -5.0f}, {0.0f, 0.0f, 1.0f}, 10.0f, {1u << 10, {}}, physics::RayMode::Hollow)
            .has_value();
    }
    bool shows_cracks(std::size_t i)
    {
        const auto* material =
            app.world().get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(pane(i).mesh);
        // Dereferencing cracked_material relies on the constructor having put one into the setup.
        return material && material->material == *app.world().resource<Glass>().cracked_material;
    }
    std::optional<render::gpu::Visibility> shown(std::size_t i)
    {
        // The visual is spawned without a Visibility, so a pane that was not hidden may have none;
        // an empty result keeps that apart from Hidden.
        const auto* visibility = app.world().get<render::gpu::Visibility>(pane(i).visual);
        return visibility ? std::optional(*visibility) : std::nullopt;
    }
};

// The test plays the network itself by copying the host's glass_states into the client's
// received_glass_states. Both worlds write to the same captured log, so its two break lines are
// the host's first and the client's second.
TEST(GlassNetwork, TheHostsPanesReachTheClient)
{
    const auto log = havenrun::capture_events();
    PaneWorld host(door::DoorRole::Host);
    PaneWorld client(door::DoorRole::Client);
    EXPECT_TRUE(client.blocks_shot());

    // A map event from the host breaks nothing on a client by itself.
    client.app.world().resource_mut<core::Messages<events::MapEventFired>>().write(
        {"shop", std::nullopt, true, false, true});
    client.frame();
    // The event's last flag marks it as coming from the host. Breaks made there reach the client
    // through the pane states, which are delivered further down.
    EXPECT_FALSE(client.pane(0).broken);

    // Damage of 60 against 50 health breaks Front, and because both panes have the tag Shop, the
    // same hit cracks Side.
    host.app.world().resource_mut<core::Messages<GlassDamage>>().write({"Deagle", 0, 60.0f});
    host.frame();
    EXPECT_TRUE(host.pane(0).broken);
    EXPECT_FALSE(host.blocks_shot());
    EXPECT_EQ(host.shown(0), render::gpu::Visibility::Hidden);
    EXPECT_TRUE(host.pane(1).cracked);
    EXPECT_TRUE(host.shows_cracks(1)) << "a cracked pane shows the cracked material";
    const auto& states = host.app.world().resource<events::MapEffectNet>().glass_states;
    // 2 for the broken Front, 1 for the cracked Side.
    EXPECT_EQ(states, (std::vector<std::uint8_t>{2, 1}));

    client.app.world().resource_mut<events::MapEffectNet>().received_glass_states = states;
    client.frame();
    EXPECT_TRUE(client.pane(0).broken);
    EXPECT_FALSE(client.blocks_shot());
    EXPECT_EQ(client.shown(0), render::gpu::Visibility::Hidden);
    EXPECT_TRUE(client.pane(1).cracked);
    EXPECT_EQ(client.pane(1).health, 1);
    EXPECT_TRUE(client.shows_cracks(1));
    EXPECT_THAT(log.fields_of("glass_broken"),
                ElementsAre(HasSubstr("pane=Front cause=Deagle damage=60 "), HasSubstr("pane=Front cause=from_host ")));
    EXPECT_TRUE(client.app.world().resource<events::MapEffectNet>().glass_states.empty()) << "only the host publishes";

    // A client's own hits still break its panes.
    client.app.world().resource_mut<core::Messages<GlassDamage>>().write({"Deagle", 1, 1.0f});
    // Side is at 1 health since the crack, so damage of 1 is enough to break it.
    client.frame();
    EXPECT_TRUE(client.pane(1).broken);

    // After the unload the list is empty, so a pane index kept from the old map points past its
    // end; the bump test covers such an index with pane 4.
    client.app.world().run_schedule(map_change::MapUnload);
    EXPECT_TRUE(client.app.world().resource<Glass>().panes.empty());
}

} // namespace
} // namespace world::glass
