// Smashable props: loading them, the hits and blasts that break them, their
// effects and sounds, and a host and a client agreeing on them.
#include "world/smashable.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "core/time.hpp"
#include "base/event_log.hpp"
#include "support/collision_worlds.hpp"
#include "world/map_change.hpp"
#include "world/physics_plugin.hpp"
#include "world/shootable.hpp"

namespace world::smashable {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using events::Instigator;

const Instigator PLAYER{};
const Instigator PEER{Instigator::Kind::Peer, 2};
const Instigator ZED{Instigator::Kind::Zed, 9};

// Health and initial_health start equal and no collider is given. The visual is set so that a
// break has an entity to put in the outcome's hidden list.
SmashProp prop_of(std::int32_t health)
{
    SmashProp prop;
    prop.name = "Vase";
    prop.class_name = "BHDECO_Smashable";
    prop.initial_health = prop.health = health;
    prop.location = {10, 20, 30};
    prop.visual = core::Entity{};
    return prop;
}

// Aims at prop 0, so a request for another prop must have its index overwritten. Leaving out the
// instigator gives PLAYER, which the gnome cases need to get their gnome broken; std::nullopt is a
// hit by nobody.
SmashRequest hit(float damage, std::optional<Instigator> by = PLAYER)
{
    return {SmashRequest::Kind::Damage, damage, by, 0, "hit"};
}

struct Applied {
    Smashables props;
    breakage::BreakOutcome outcome;
    std::vector<std::pair<std::string, glm::vec3>> effects;
    std::vector<std::uint32_t> seeds;
    std::uint32_t seed = 0; // the counter after the requests
};

// Runs the requests without a world. With library false the spawn callback stays empty, and a
// break must then spawn nothing and leave the seed counter alone. The counter is passed by
// address, so out.seed shows where it ended.
Applied apply_to(std::vector<SmashProp> props, const std::vector<SmashRequest>& requests, bool library = true,
                 std::uint32_t seed = 0)
{
    Applied out;
    out.props.props = std::move(props);
    out.seed = seed;
    SmashContext context;
    context.seed = &out.seed;
    if (library)
        context.spawn_effect = [&](std::string_view name, glm::vec3 at, std::uint32_t effect_seed) {
            out.effects.emplace_back(std::string(name), at);
            out.seeds.push_back(effect_seed);
            return true;
        };
    apply_smash_requests(out.props, requests, context, out.outcome);
    return out;
}

Applied apply_to(SmashProp prop, const std::vector<SmashRequest>& requests, bool library = true)
{
    std::vector<SmashProp> props;
    props.push_back(std::move(prop));
    return apply_to(std::move(props), requests, library);
}

// A prop breaks when its health falls below 0, not when it reaches 0. A single-shot prop follows
// another rule: one hit has to exceed its health, and smaller ones leave no mark, so two hits of
// 50 on 50 health change nothing.
TEST(SmashHits, HealthAndBreaking)
{
    struct Case {
        const char* name;
        std::int32_t health;
        bool single_shot;
        std::vector<float> hits;
        std::int32_t health_after;
        bool broken;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The result is held to the 32-bit range. A damage of -2147483648 on health 10 would give
    // 2147483658, so it stops at 2147483647. 3e9 on health -10 goes past the other end and stops
    // at -2147483648, which is below 0 and breaks the prop.
    const Case cases[] = {
        {"brought to exactly 0 it stands", 50, false, {50.0f}, 0, false},
        {"the next hit of 1 breaks it", 50, false, {50.0f, 1.0f}, -1, true},
        {"damage is truncated", 5, false, {5.9f}, 0, false},
        {"a NaN hit does nothing", 5, false, {nan}, 5, false},
        {"a single-shot prop ignores hits up to its health", 50, true, {50.0f, 50.0f}, 50, false},
        {"a single-shot prop breaks on more", 50, true, {51.0f}, 50, true},
        {"the lowest damage cannot wrap the health", 10, false, {-2147483648.0f}, 2147483647, false},
        {"the highest damage cannot wrap it either", -10, false, {3e9f}, -2147483647 - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmashProp prop = prop_of(c.health);
        prop.single_shot = c.single_shot;
        std::vector<SmashRequest> requests;
        for (const float damage : c.hits)
            requests.push_back(hit(damage));
        const Applied out = apply_to(prop, requests);
        EXPECT_EQ(out.props.props[0].health, c.health_after);
        EXPECT_EQ(out.props.props[0].broken, c.broken);
    }
}

// Player and Peer count as players; Zed, Actor and no instigator are refused. A refused hit is
// still logged, with a reason in place of the health and breaks fields.
TEST(SmashHits, GnomesTakeDamageOnlyFromPlayers)
{
    struct Case {
        const char* name;
        std::optional<Instigator> by;
        const char* line;
    };
    const Case cases[] = {
        {"a zed", ZED, "clock=0.000 prop=Gnome cause=hit damage=5 by=zed9 ignored reason=not_a_player"},
        {"nobody", std::nullopt, "clock=0.000 prop=Gnome cause=hit damage=5 by=none ignored reason=not_a_player"},
        {"an actor", Instigator{Instigator::Kind::Actor, 3},
         "clock=0.000 prop=Gnome cause=hit damage=5 by=actor3 ignored reason=not_a_player"},
        {"the player", PLAYER, "clock=0.000 prop=Gnome cause=hit damage=5 by=player health=15 breaks=false"},
        {"a peer", PEER, "clock=0.000 prop=Gnome cause=hit damage=5 by=peer2 health=15 breaks=false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        SmashProp gnome = prop_of(20);
        gnome.name = "Gnome";
        gnome.gnome = true;
        apply_to(gnome, {hit(5.0f, c.by)});
        EXPECT_THAT(log.fields_of("smash_hit"), ElementsAre(c.line));
    }

    // A weapon's name from data is one field of the log, however it is spelt.
    {
        const auto log = havenrun::capture_events();
        Smashables named;
        named.props.push_back(prop_of(20));
        // It goes off exactly where the vase is, yet the distance is logged as 1, the least it can
        // be. The damage is 10 × (1 − 1/100) = 9.9, cut to 9.
        const door::DoorBlast bomb{{door::DoorDamageBy::Kind::Player, 0}, std::nullopt, "Pipe Bomb", {10, 20, 30}, 100.0f,
                                   10.0f, false, false};
        // Shots become requests ahead of blasts, and the order shows in the health: 20 − 5 = 15,
        // then 15 − 9 = 6. A cause with spaces is quoted, so the = inside it cannot pass for
        // another field.
        const auto requests = hit_requests(named, {{PLAYER, "9mm Tactical Q=1", 0, 5.0f}}, {bomb}, {});
        breakage::BreakOutcome outcome;
        apply_smash_requests(named, requests, {}, outcome);
        EXPECT_THAT(log.fields_of("smash_hit"),
                    ElementsAre("clock=0.000 prop=Vase cause=\"9mm Tactical Q=1\" damage=5 by=player health=15 breaks=false",
                                "clock=0.000 prop=Vase cause=\"Pipe Bomb\" distance=1 damage=9 by=player health=6 breaks=false"));
    }

    // Blasts count by their source.
    Smashables props;
    SmashProp gnome = prop_of(20);
    gnome.gnome = true;
    props.props.push_back(gnome);
    const door::DoorBlast from_zed{{door::DoorDamageBy::Kind::Zed, 9}, std::nullopt, "scream", {10, 20, 30}, 100.0f,
                                   50.0f, false, false};
    door::DoorBlast from_player = from_zed;
    from_player.by = {door::DoorDamageBy::Kind::Player, 0};
    const std::vector<SmashRequest> requests = hit_requests(props, {}, {from_zed, from_player}, {});
    // Both blasts give a request, since hit_requests does not apply the gnome rule. The zed's one
    // is refused later, in apply_smash_requests. There 49.5 is cut to 49: 20 − 49 = −29.
    ASSERT_EQ(requests.size(), 2u);
    breakage::BreakOutcome outcome;
    apply_smash_requests(props, requests, {}, outcome);
    EXPECT_EQ(props.props[0].health, -29) << "only the player's blast hurts it: 50 × (1 − 1/100) = 49.5";
    EXPECT_TRUE(props.props[0].broken);
}

// Damage falls off in a straight line with distance, after the prop's own radius of 10 is taken
// off. At 60 with blast radius 100 it is 100 × (1 − 50/100) = 50; at 400 with radius 1000 it is
// 100 × (1 − 390/1000) = 61. The cause still names the full distance.
TEST(SmashHits, BlastsReachStandingPropsInRange)
{
    struct Case {
        const char* name;
        glm::vec3 prop; // served-game units
        float radius;
        bool sight;
        std::vector<std::string> causes;
        float damage;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At 111 the prop is out of reach even with its radius taken off, since 101 is more than 100.
    // The falloff is a share of the blast radius, so a radius of 0 or NaN must give no request.
    const Case cases[] = {
        {"at the origin", {0, 0, 0}, 100.0f, false, {"pipe distance=1"}, 100.0f},
        {"with its own radius taken off", {0, 60, 0}, 100.0f, false, {"pipe distance=60"}, 50.0f},
        {"out of range", {0, 111, 0}, 100.0f, false, {}, 0.0f},
        {"behind the wall, tested", {0, 400, 0}, 1000.0f, true, {}, 0.0f},
        {"behind the wall, untested", {0, 400, 0}, 1000.0f, false, {"pipe distance=400"}, 61.0f},
        {"radius 0", {0, 0, 0}, 0.0f, false, {}, 0.0f},
        {"a NaN radius", {0, 0, 0}, nan, false, {}, 0.0f},
    };
    physics::PhysicsWorld physics;
    test_worlds::SoupBuilder wall;
    wall.box({4.0f, -10.0f, -10.0f}, {5.0f, 10.0f, 10.0f}).add_to(physics, 1);
    // Passes on the answer of blast_blocked, so true means the line is blocked. A blast without
    // its sight flag does not heed it: the same prop behind the wall then takes 61.
    const SightTest sight = [&](glm::vec3 from, glm::vec3 to) { return shootable::blast_blocked(physics, from, to); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Smashables props;
        props.props.push_back(prop_of(10));
        props.props[0].location = c.prop;
        props.props[0].radius = 10.0f;
        // A second prop, already broken and about 37 units from the blast, is well inside a radius
        // of 100. It must yield no request, or the causes below would hold an extra entry.
        props.props.push_back(prop_of(10));
        props.props[1].broken = true;
        const door::DoorBlast blast{{door::DoorDamageBy::Kind::Player, 0}, std::nullopt, "pipe", {0, 0, 0}, c.radius,
                                    100.0f, c.sight, false};
        const std::vector<SmashRequest> requests = hit_requests(props, {}, {blast}, sight);
        std::vector<std::string> causes;
        for (const SmashRequest& request : requests)
            causes.push_back(request.cause);
        EXPECT_EQ(causes, c.causes);
        if (!requests.empty()) {
            EXPECT_NEAR(requests[0].damage, c.damage, 0.5f);
            EXPECT_EQ(requests[0].by, std::optional(PLAYER));
            EXPECT_EQ(requests[0].prop, 0u);
        }
    }
}

TEST(SmashBreaks, EffectsSoundsAndLines)
{
    struct Case {
        const char* name;
        std::optional<std::string> effect;
        bool library;
        bool from_host;
        bool gnome;
        std::string line;
        std::size_t effects;
    };
    // The copies field is how many the break asks for, two for a hit and one for the host's state;
    // spawned is how many the callback made. An effect off the list gets not_drawn instead and
    // does not reach the callback, though the prop still breaks.
    const Case cases[] = {
        {"a listed effect spawns twice when broken here", "BHMod.BHMiniExplosion", true, false, false,
         "clock=0.000 prop=Vase cause=hit event=Smashed effect=BHMod.BHMiniExplosion copies=2 spawned=2 sound=none "
         "at=(10, 20, 30)",
         2},
        {"once when broken by the host's state", "BHMod.BHMiniExplosion", true, true, false,
         "clock=0.000 prop=Vase cause=from_host event=Smashed effect=BHMod.BHMiniExplosion copies=1 spawned=1 "
         "sound=none at=(10, 20, 30)",
         1},
        {"the list ignores letter case", "BHMOD.GNOMESOUL", true, false, false,
         "clock=0.000 prop=Vase cause=hit event=Smashed effect=BHMOD.GNOMESOUL copies=2 spawned=2 sound=none "
         "at=(10, 20, 30)",
         2},
        {"without a library nothing spawns", "BHMod.BHMiniExplosion", false, false, false,
         "clock=0.000 prop=Vase cause=hit event=Smashed effect=BHMod.BHMiniExplosion copies=2 spawned=0 sound=none "
         "at=(10, 20, 30)",
         0},
        {"an effect off the list is not drawn", "BHMod.Fireworks", true, false, false,
         "clock=0.000 prop=Vase cause=hit event=Smashed effect=BHMod.Fireworks not_drawn=not_an_emitter sound=none "
         "at=(10, 20, 30)",
         0},
        {"no effect", std::nullopt, true, false, false,
         "clock=0.000 prop=Vase cause=hit event=Smashed effect=none sound=none at=(10, 20, 30)", 0},
        {"a gnome screams", std::nullopt, true, false, true,
         "clock=0.000 prop=Vase cause=hit event=Smashed effect=none sound=Sounds.Scream at=(10, 20, 30)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        SmashProp prop = prop_of(1);
        prop.event = "Smashed";
        prop.effect = c.effect;
        prop.gnome = c.gnome;
        // Set for the ordinary props as well, so the count of sounds below shows that the gnome
        // flag decides, not the presence of a sound name.
        prop.death_sound = "Sounds.Scream";
        prop.death_sound_volume = 0.8f;
        prop.death_sound_radius = 300.0f;
        prop.sound_pitch = 64;
        prop.collider = core::Entity{};
        // A Break request has no damage and no instigator, and it breaks the prop although its
        // health is still 1.
        const SmashRequest request =
            c.from_host ? SmashRequest{SmashRequest::Kind::Break, 0.0f, std::nullopt, 0, "from_host"} : hit(5.0f);
        const Applied out = apply_to(prop, {request}, c.library);
        EXPECT_THAT(log.fields_of("smash_broken"), ElementsAre(c.line));
        EXPECT_EQ(out.effects.size(), c.effects);
        for (const auto& [name, at] : out.effects) {
            EXPECT_EQ(name, *c.effect);
            EXPECT_EQ(at, glm::vec3(10, 20, 30));
        }
        // The break only lists the collider to switch off and the visual to hide; acting on the
        // two lists is left to the caller.
        EXPECT_THAT(out.outcome.colliders_off, ElementsAre(core::Entity{}));
        EXPECT_THAT(out.outcome.hidden, ElementsAre(core::Entity{}));
        ASSERT_EQ(out.outcome.sounds.size(), c.gnome ? 1u : 0u) << "only gnomes have a death sound";
        if (c.gnome) {
            const audio::PlaySound& sound = out.outcome.sounds[0];
            EXPECT_EQ(sound.sound, "Sounds.Scream");
            // The effects get the position as the prop holds it, while the sound's point is
            // converted with map::engine_point.
            EXPECT_EQ(sound.pos.point, map::engine_point({10, 20, 30}));
            EXPECT_EQ(sound.volume, 0.8f);
            EXPECT_EQ(sound.radius, 300.0f);
            EXPECT_EQ(sound.pitch, 2.0f) << "the pitch byte taken as a number";
        }
    }
    // The byte is not scaled, as 1 gives 1.0, but the ends are held: 0 gives 0.5 and the 64 above
    // gives 2.0.
    EXPECT_EQ(death_sound_pitch(0), 0.5f);
    EXPECT_EQ(death_sound_pitch(1), 1.0f);
}

// The counter is raised first and then used: from 7, two copies get 8 and 9 and it rests at 9. It
// moves only for copies handed to the callback, so an unlisted effect or an absent library leaves
// it at 7.
TEST(SmashBreaks, EachEffectTakesTheNextSeedOfTheCounter)
{
    struct Case {
        const char* name;
        std::optional<std::string> effect;
        bool library;
        bool from_host;
        std::vector<std::uint32_t> seeds;
        std::uint32_t after;
    };
    const Case cases[] = {
        {"two copies take the next two values", "BHMod.BHMiniExplosion", true, false, {8, 9}, 9},
        {"one copy from the host's state takes one", "BHMod.BHMiniExplosion", true, true, {8}, 8},
        {"an effect off the list takes none", "BHMod.Fireworks", true, false, {}, 7},
        {"without a library the counter stands", "BHMod.BHMiniExplosion", false, false, {}, 7},
        {"no effect, no seed", std::nullopt, true, false, {}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmashProp prop = prop_of(1);
        prop.effect = c.effect;
        const SmashRequest request =
            c.from_host ? SmashRequest{SmashRequest::Kind::Break, 0.0f, std::nullopt, 0, "from_host"} : hit(5.0f);
        std::vector<SmashProp> props;
        props.push_back(prop);
        const Applied out = apply_to(std::move(props), {request}, c.library, 7);
        EXPECT_EQ(out.seeds, c.seeds);
        EXPECT_EQ(out.seed, c.after);
    }
    // The counter runs on from prop to prop and wraps at the 32-bit limit.
    SmashProp first = prop_of(1), second = prop_of(1);
    first.effect = second.effect = "BHMod.BHMiniExplosion";
    second.name = "Urn";
    SmashRequest on_second = hit(5.0f);
    on_second.prop = 1;
    // From UINT32_MAX − 1 the first prop gets UINT32_MAX and 0, the second 1 and 2. Zero is used
    // as a seed and not skipped.
    const Applied out = apply_to({first, second}, {hit(5.0f), on_second}, true, UINT32_MAX - 1);
    EXPECT_EQ(out.seeds, (std::vector<std::uint32_t>{UINT32_MAX, 0, 1, 2}));
    EXPECT_EQ(out.seed, 2u);
}

// The client flag holds back the event and not the break, so the prop ends broken in both runs.
// The first hit takes health from 0 to −1; the second finds the prop broken and must not queue the
// event again.
TEST(SmashBreaks, TheEventGoesToTheGraphExceptOnAClient)
{
    for (const bool client : {false, true}) {
        SCOPED_TRACE(client ? "client" : "host");
        events::MapEvents events;
        Smashables props;
        props.props.push_back(prop_of(0));
        props.props[0].event = "Smashed";
        SmashContext context;
        context.events = &events;
        context.client = client;
        breakage::BreakOutcome outcome;
        apply_smash_requests(props, {hit(1.0f), hit(1.0f)}, context, outcome);
        EXPECT_TRUE(props.props[0].broken);
        ASSERT_EQ(events.pending.size(), client ? 0u : 1u);
        if (!client) {
            EXPECT_EQ(events.pending[0].event, "Smashed");
            EXPECT_EQ(events.pending[0].sender, "Vase");
            // The player made the hit, yet the queued event carries no instigator, so what handles
            // it cannot tell who broke the prop.
            EXPECT_EQ(events.pending[0].instigator, std::nullopt);
        }
    }
}

// The host's list is matched by position alone, so both sides must hold their props in the same
// order. A request comes out only for a value of exactly 1 on a prop that still stands.
TEST(SmashHostState, ClientsReadOnlyWhatTheyHave)
{
    Smashables props;
    props.props = {prop_of(5), prop_of(5), prop_of(5)};
    props.props[1].broken = true;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> states;
        std::vector<std::size_t> breaks;
    };
    // Prop 1 is broken already, so {1, 1, 0} breaks prop 0 alone. A 0 for prop 1 brings no request
    // either: the list can break a prop but not mend it. Props past the end of a short list stay
    // as they are.
    const Case cases[] = {
        {"the host's broken props break", {1, 1, 0}, {0}},
        {"a short list covers the first props", {0, 0}, {}},
        {"a long list is read only as far as the props go", {0, 0, 1, 1, 1}, {2}},
        {"other values are not broken", {2, 0, 7}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> breaks;
        for (const SmashRequest& request : host_state_requests(props, c.states)) {
            EXPECT_EQ(request.kind, SmashRequest::Kind::Break);
            EXPECT_EQ(request.cause, "from_host");
            breaks.push_back(request.prop);
        }
        EXPECT_EQ(breaks, c.breaks);
    }
    EXPECT_EQ(prop_states(props), (std::vector<std::uint8_t>{0, 1, 0}));
}

// A collider is made only for a prop that has triangles and also blocks something. The gnome and
// the bare prop are copies of the vase that each lack one of the two, so one prop in three gets a
// collider.
TEST(SmashLoad, CollidersAndReports)
{
    const auto log = havenrun::capture_events();
    SmashSetup setup;
    SmashSetupProp vase;
    vase.name = "Vase";
    vase.class_name = "BHDECO_Smashable";
    vase.health = 20;
    vase.location = {1.4f, -2.6f, 3};
    vase.collision.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    vase.collision.triangles = {{0, 1, 2}};
    vase.blocks_shots = true;
    SmashSetupProp gnome = vase;
    gnome.name = "Gnome";
    gnome.class_name = "BH_GnomeSmashable";
    gnome.gnome = true;
    gnome.event = "Scream";
    gnome.effect = "bhmod.gnomesoul";
    gnome.death_sound = "Sounds.Scream";
    gnome.respawn_time = 30.0f;
    gnome.contents = "BHMod.Dosh";
    gnome.blocks_shots = false; // blocks nothing: no collider
    SmashSetupProp bare = vase;
    bare.name = "Bare";
    bare.collision = {}; // no triangles: no collider
    // Logged as written but not counted as an event: with_event is 1, for the gnome's Scream. The
    // vase's unset event shows as lower-case none.
    bare.event = "None";
    setup.props = {vase, gnome, bare};
    std::vector<std::size_t> spawned;
    // Called for a prop that needs a collider, with its index in the list; the entity it returns
    // is kept as the collider. The mesh must still be in the setup prop at that point.
    const Smashables props = build_smashables(setup, [&](SmashSetupProp& prop, std::size_t index) {
        EXPECT_EQ(prop.collision.triangles.size(), 1u);
        spawned.push_back(index);
        return core::Entity{};
    });
    EXPECT_TRUE(setup.props.empty());
    EXPECT_THAT(spawned, ElementsAre(0u));
    ASSERT_EQ(props.props.size(), 3u);
    EXPECT_TRUE(props.props[0].collider.has_value());
    EXPECT_FALSE(props.props[1].collider.has_value());
    EXPECT_EQ(props.props[1].initial_health, 20);
    EXPECT_THAT(log.fields_of("smashable"),
                ElementsAre("name=Vase class=BHDECO_Smashable event=none health=20 single_shot=false gnome=false "
                            "effect=none death_sound=none at=(1, -3, 3) collider=true pawns=false shots=true",
                            "name=Gnome class=BH_GnomeSmashable event=Scream health=20 single_shot=false gnome=true "
                            "effect=bhmod.gnomesoul death_sound=Sounds.Scream at=(1, -3, 3) collider=false "
                            "pawns=false shots=false",
                            "name=Bare class=BHDECO_Smashable event=None health=20 single_shot=false gnome=false "
                            "effect=none death_sound=none at=(1, -3, 3) collider=false pawns=false shots=true"));
    EXPECT_THAT(log.fields_of("smashable_not_simulated"),
                ElementsAre("name=Gnome respawn_time=30 explosive=false contents=Some(\"BHMod.Dosh\")"));
    EXPECT_THAT(log.fields_of("smashables_loaded"),
                ElementsAre("props=3 colliders=1 with_event=1 by_class={\"BHDECO_Smashable\": 2, "
                            "\"BH_GnomeSmashable\": 1}"));
    // The arguments are pawns, then shots. They bring in 0x40 and 0x400, together 0x440. 0x400 is
    // bit 10, the layer blocks_shot casts its ray against.
    EXPECT_EQ(prop_layers(true, true), (physics::Layers{0x440, physics::ALL_LAYERS}));
    EXPECT_EQ(prop_layers(false, true), (physics::Layers{0x400, physics::ALL_LAYERS}));
    EXPECT_EQ(prop_layers(true, false), (physics::Layers{0x40, physics::ALL_LAYERS}));
}

// ---- in a running program: a host and a client, each in its own world

struct PropWorld {
    core::App app;

    // Loads one vase without a map, by running PostMapLoad by hand. The setup prop has to be in
    // place before that, because this schedule is what turns SmashSetup into Smashables.
    explicit PropWorld(door::DoorRole role)
    {
        app.insert_resource(core::ManualClock{});
        app.add_schedule(map_change::MapUnload).add_schedule(map_change::MapLoad).add_schedule(map_change::PostMapLoad);
        app.add_plugins(physics::PhysicsPlugin{}, door::DoorPlugin{}, SmashablePlugin{},
                        shootable::ShootablePlugin{});
        app.init_resource<events::MapEffectNet>();
        app.update();
        app.world().resource_mut<door::DoorNet>().role = role;
        SmashSetupProp vase;
        vase.name = "Vase";
        vase.class_name = "BHDECO_Smashable";
        vase.health = 10;
        vase.effect = "BHMod.BHMiniExplosion";
        // A flat square in the plane z = 1, made of two triangles. The ray of blocks_shot runs
        // along z through its middle at x = 0, y = 1, so the two must be changed together.
        vase.collision.vertices = {{-1, 0, 1}, {1, 0, 1}, {1, 2, 1}, {-1, 2, 1}};
        vase.collision.triangles = {{0, 1, 2}, {0, 2, 3}};
        vase.blocks_shots = true;
        vase.visual = app.world().spawn();
        app.world().resource_mut<SmashSetup>().props.push_back(vase);
        app.world().run_schedule(map_change::PostMapLoad);
    }
    void frame()
    {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(20));
        app.update();
    }
    // Writes a finished shot straight into the message queue, with no aiming or ray cast. Index 0
    // is the vase, and the shot takes effect in a later frame().
    void shoot(float damage)
    {
        app.world().resource_mut<core::Messages<shootable::MapShot>>().write(
            {"Deagle", "shot", damage, {shootable::MapShotTarget::Kind::Smashable, 0}, false});
    }
    const SmashProp& vase() { return app.world().resource<Smashables>().props[0]; }
    // Asks the physics world itself, so it shows whether the collider is out of the way and not
    // just whether the prop is marked broken.
    bool blocks_shot()
    {
        return app.world()
            .resource<physics::PhysicsWorld>()
            .cast_ray({0.0f, 1.0f, -5.0f}, {0.0f, 0.0f, 1.0f}, 10.0f, {1u << 10, {}}, physics::RayMode::Hollow)
            .has_value();
    }
    std::optional<render::gpu::Visibility> shown()
    {
        const auto* visibility = app.world().get<render::gpu::Visibility>(vase().visual);
        return visibility ? std::optional(*visibility) : std::nullopt;
    }
};

// Goes round the loop by hand: the client's shot becomes a request, the host applies it and
// publishes its states, and the client breaks its own vase from them. The test copies the data
// between the two worlds, and one log takes the lines of both.
TEST(SmashNetwork, AClientsShotBreaksThePropThroughTheHost)
{
    const auto log = havenrun::capture_events();
    PropWorld host(door::DoorRole::Host);
    PropWorld client(door::DoorRole::Client);
    EXPECT_TRUE(client.blocks_shot());

    client.shoot(25.0f);
    client.frame();
    EXPECT_FALSE(client.vase().broken) << "a client applies no damage of its own";
    EXPECT_THAT(log.fields_of("map_shot_sent"), ElementsAre("target=smashable0 damage=25.0 weapon=Deagle how=shot"));
    EXPECT_FALSE(log.has("smash_hit"));

    // The network play layer's part: the request to the host as peer 4.
    for (door::DoorRequest& request : std::exchange(client.app.world().resource_mut<door::DoorNet>().requests_out, {}))
        // The sender holds a Deagle: its shot may deal up to 70.
        host.app.world().resource_mut<door::DoorNet>().requests_in.push_back(
            {4, std::move(request), door::DoorSender{glm::vec3(0.0f), 70.0f}});
    host.frame(); // the door network hands the request on after this frame's shots
    host.frame();
    EXPECT_TRUE(host.vase().broken);
    // 25 is under the sender's limit of 70 and arrives unchanged: 10 − 25 = −15. The 4 given with
    // the request becomes peer4 here.
    EXPECT_THAT(log.fields_of("smash_hit"),
                ElementsAre("clock=0.000 prop=Vase cause=hit damage=25 by=peer4 health=-15 breaks=true"));
    EXPECT_FALSE(host.blocks_shot()) << "a broken prop no longer stops shots";
    EXPECT_EQ(host.shown(), render::gpu::Visibility::Hidden);
    const auto& states = host.app.world().resource<events::MapEffectNet>().smash_states;
    EXPECT_EQ(states, std::vector<std::uint8_t>{1});

    // And the host's state to the client.
    client.app.world().resource_mut<events::MapEffectNet>().received_smash_states = states;
    client.frame();
    EXPECT_TRUE(client.vase().broken);
    EXPECT_FALSE(client.blocks_shot());
    EXPECT_EQ(client.shown(), render::gpu::Visibility::Hidden);
    // The host's line comes first, because its vase broke a step earlier. A hit asks for two
    // copies and the host's state for one.
    EXPECT_THAT(log.fields_of("smash_broken"),
                ElementsAre(HasSubstr("cause=hit event=none effect=BHMod.BHMiniExplosion copies=2 spawned=0"),
                            HasSubstr("cause=from_host event=none effect=BHMod.BHMiniExplosion copies=1 spawned=0")));
    // host_state_requests passes over props already broken, so a state of 1 that is still there
    // changes nothing.
    client.frame();
    EXPECT_EQ(log.count("smash_broken"), 2u) << "a broken prop stays broken";
    EXPECT_TRUE(client.app.world().resource<events::MapEffectNet>().smash_states.empty())
        << "only the host publishes";
}

TEST(SmashNetwork, MapUnloadEmptiesTheProps)
{
    // The constructor has loaded one vase, so the empty list is the work of the unload. vase()
    // reads props[0] and must not be called afterwards.
    PropWorld world(door::DoorRole::Off);
    world.app.world().run_schedule(map_change::MapUnload);
    EXPECT_TRUE(world.app.world().resource<Smashables>().props.empty());
}

} // namespace
} // namespace world::smashable
