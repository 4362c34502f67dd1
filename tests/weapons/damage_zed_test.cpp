// The one zed-damage step over its edge cases: resistances, fire and
// ignition, headshots and decapitation, rage windows, puppets and credit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/event_log.hpp"
#include "projectile_fixture.hpp"

namespace projectile_tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using zeds::zed::Zed;
using zeds::zed::ZedHit;

// One call of damage_zed. The defaults make a plain body shot of 10 with no fire, and the cases
// fill the fields by position, so their order matters.
struct Hit {
    float damage = 10.0f;
    bool headshot = false;
    float headshot_mult = 1.0f;
    std::uint8_t burn = zeds::zed::NO_FIRE;
    std::string_view source = "BHMod.Deagle";
    bool tick = false;
};

Hit fire(std::uint8_t burn, float damage)
{
    // The source stays the flamethrower whatever the fire kind, which is why the log of the Mac10
    // case names both. In the cases below kind 0 is the flamethrower's fire, 1 the trenchgun's, 2
    // the Mac10's and 3 plain burning damage.
    return {damage, false, 1.0f, burn, "BHMod.FlameThrower"};
}

// A tick of the zed's own burn, of the fire that lit it.
Hit burn_tick(std::uint8_t burn, float damage)
{
    // The last field marks the hit as a tick, which sets it apart from a fresh hit of the same
    // fire kind.
    return {damage, false, 1.0f, burn, "fire", true};
}

Hit headshot(float damage, float mult = 1.0f)
{
    // Fire kind, source and tick keep their defaults, so this is a Deagle shot.
    return {damage, true, mult};
}

// What a case's check sees after its last hit. The log pointer refers to a local of the loop below
// and is valid only during that check.
struct Outcome {
    Zed zed;
    std::uint32_t kills = 0;
    havenrun::EventCapture* log = nullptr;
};

TEST(DamageZed, EdgeCases)
{
    struct Case {
        const char* name;
        std::function<void(Zed&)> setup;
        std::vector<Hit> hits;
        std::function<void(const Outcome&)> check;
    };
    // Each case changes a fresh zed with 100 health and 25 head health, takes its hits in order
    // and is then checked. In the resistant case the head loses 10 * 1.5 * 0.75 = 11.25; the plain
    // scale of 0.5 would take only 7.5.
    const Case cases[] = {
        {"a dead zed ignores the hit", [](Zed& z) { z.health = 0.0f; }, {Hit{}},
         [](const Outcome& o) {
             // The hit must leave no trace at all, neither an event nor an entry for the
             // animation.
             EXPECT_FALSE(o.log->has("hit"));
             EXPECT_THAT(o.zed.received_hits, IsEmpty());
         }},
        {"a Mac10 hit is not raised by half, and 15 ignites at once", [](Zed&) {}, {fire(2, 15.0f)},
         [](const Outcome& o) {
             // 100 - 15 = 85. Raised by half, as the flamethrower's fire is, the hit would take
             // 22.5 and leave 77.5.
             EXPECT_EQ(o.zed.health, 85.0f);
             EXPECT_EQ(o.zed.burn_ticks, 10u);
             EXPECT_EQ(o.zed.burn_source, 2);
             EXPECT_THAT(o.log->fields_of("zed_ignited"),
                         ElementsAre("zed=1 weapon=BHMod.FlameThrower fire=Mac10 damage=15.0 heat=0 igniter_perk=none"));
         }},
        {"five small fire hits heat the zed, the sixth ignites it", [](Zed& z) { z.health = 1000.0f; },
         std::vector<Hit>(6, fire(0, 5.0f)),
         [](const Outcome& o) {
             // Each hit of 5 counts as 7.5, too weak to ignite by itself. The first five bring the
             // heat to 5; the sixth ignites at that heat and adds none.
             EXPECT_EQ(o.zed.heat, 5u);
             EXPECT_THAT(o.log->fields_of("zed_ignited"), ElementsAre(HasSubstr(" damage=7.5 heat=5 ")));
         }},
        {"a flame on half flame scale: 10 → 5 → 7.5", [](Zed& z) { z.flame_scale = 0.5f; }, {fire(0, 10.0f)},
         [](const Outcome& o) { EXPECT_EQ(o.zed.health, 92.5f); }},
        {"a burn tick of the flamethrower's fire never raises the burn it is fed by",
         [](Zed& z) {
             z.burn_ticks = 5;
             z.burn_damage = 6.0f;
         },
         {burn_tick(0, 9.0f)},
         [](const Outcome& o) {
             // The tick deals 9 * 1.5 = 13.5 but must not store its damage as the new burn. If it
             // did, each tick would feed a stronger one and the burn would grow without end.
             EXPECT_EQ(o.zed.burn_damage, 6.0f);
             EXPECT_EQ(o.zed.health, 100.0f - 13.5f);
         }},
        {"a burn tick of a trenchgun's fire keeps its burn and fire kind",
         [](Zed& z) {
             z.burn_ticks = 5;
             z.burn_damage = 6.0f;
             z.burn_source = 1;
         },
         {burn_tick(1, 9.0f)},
         [](const Outcome& o) {
             EXPECT_EQ(o.zed.burn_damage, 6.0f);
             EXPECT_EQ(o.zed.burn_source, 1);
         }},
        {"a stronger hit of burning damage raises a burning zed's burn", [](Zed& z) {
             z.burn_ticks = 5;
             z.burn_damage = 6.0f;
         },
         {fire(3, 9.0f)},
         [](const Outcome& o) {
             // The burn takes the 9 as given, while the health loses the raised 13.5. Fire kind 3
             // leaves the burn source at 0, not 3.
             EXPECT_EQ(o.zed.burn_damage, 9.0f);
             EXPECT_EQ(o.zed.burn_source, 0);
             EXPECT_EQ(o.zed.health, 100.0f - 13.5f);
         }},
        {"burning damage records its damage on a zed not yet alight", [](Zed&) {}, {fire(3, 4.0f)},
         [](const Outcome& o) {
             // Stored although the zed has not ignited: one small hit only brings the heat to 1.
             EXPECT_EQ(o.zed.burn_damage, 4.0f);
             EXPECT_EQ(o.zed.heat, 1u);
         }},
        {"a headshot within head health but past the health blows the head off",
         [](Zed& z) { z.health = 10.0f; }, {headshot(20.0f)},
         [](const Outcome& o) {
             // The hit of 20 would leave the head 5 of its 25, but it exceeds the 10 health left,
             // and that takes the head off.
             EXPECT_THAT(o.log->fields_of("zed_decapitated"),
                         ElementsAre("id=1 weapon=BHMod.Deagle hit=20.0 head_explosion=26.2 health_before=10.0"));
             EXPECT_TRUE(o.zed.decapitated);
             // The head's explosion adds damage of its own, yet the whole event counts as one
             // kill.
             EXPECT_EQ(o.kills, 1u);
             EXPECT_TRUE(o.zed.headshot_kill);
         }},
        {"a zed that keeps its head rings its skull", [](Zed& z) {
             z.health = 10.0f;
             z.no_decapitation = true;
         },
         {headshot(5.0f)},
         [](const Outcome& o) {
             EXPECT_FALSE(o.zed.decapitated);
             // Stops the case here if nothing was requested, since front() on an empty list is
             // undefined.
             ASSERT_FALSE(o.zed.sound_requests.empty());
             EXPECT_EQ(o.zed.sound_requests.front().kind, 5) << "before the pain voice";
         }},
        {"a headless zed takes the headshot factor on every hit that is not body fire",
         [](Zed& z) { z.decapitated = true; }, {Hit{10.0f, false, 2.0f}},
         [](const Outcome& o) {
             // 10 * 2 = 20 off the health, although the hit is no headshot and is logged as none.
             EXPECT_EQ(o.zed.health, 80.0f);
             EXPECT_THAT(o.log->fields_of("hit"), ElementsAre(HasSubstr(" headshot=false ")));
         }},
        {"body fire that says headshot is none", [](Zed&) {}, {Hit{10.0f, true, 2.0f, 0}},
         [](const Outcome& o) {
             // 10 * 1.5 = 15: the fire raise applies, and the headshot factor of 2 is dropped
             // along with the flag.
             EXPECT_THAT(o.log->fields_of("hit"), ElementsAre(HasSubstr(" damage=15.0 headshot=false ")));
             EXPECT_TRUE(o.zed.fire_only_hit);
         }},
        {"resistant zeds take three quarters of a strong headshot", [](Zed& z) { z.damage_scale = 0.5f; },
         {headshot(10.0f, 1.5f)}, [](const Outcome& o) { EXPECT_EQ(o.zed.head_health, 25.0f - 11.25f); }},
        {"a blocking zed takes its block share", [](Zed& z) {
             // The blocked hit takes 10 * 0.5 = 5.
             z.block_time = 1.0f;
             z.block_scale = 0.5f;
         },
         {Hit{}}, [](const Outcome& o) { EXPECT_EQ(o.zed.health, 95.0f); }},
        {"a puppet's kill is the host's to count, and its hit is queued", [](Zed& z) {
             z.puppet = true;
             z.health = 10.0f;
         },
         {Hit{20.0f}},
         [](const Outcome& o) {
             // The hit of 20 exceeds the 10 health, but the local count stays at 0. The queued hit
             // carries the full 20, not the 10 that was left.
             EXPECT_EQ(o.kills, 0u);
             ASSERT_EQ(o.zed.outgoing_hits.size(), 1u);
             EXPECT_EQ(o.zed.outgoing_hits[0].damage, 20.0f);
             EXPECT_EQ(o.zed.outgoing_hits[0].source, "BHMod.Deagle");
         }},
        {"a remote player's kill is theirs", [](Zed& z) {
             z.health = 10.0f;
             z.pending_attacker = zeds::zed::TargetRef::remote(7);
         },
         {Hit{20.0f}},
         [](const Outcome& o) {
             // The zed still dies here; only the credit goes elsewhere. The pending attacker set
             // before the hit becomes the last attacker.
             EXPECT_EQ(o.kills, 0u);
             EXPECT_EQ(o.zed.last_attacker, zeds::zed::TargetRef::remote(7));
             EXPECT_EQ(o.zed.state, zeds::zed::ZedState::Dead);
         }},
        {"hits 2.5 s apart start a new rage window", [](Zed& z) {
             z.rage_threshold = 30.0f;
             z.two_sec_damage = 20.0f;
             z.damage_window = 2.5f;
         },
         {Hit{20.0f}},
         [](const Outcome& o) {
             // The old 20 is discarded, so the sum is 20 and not 40, and stays under the threshold
             // of 30.
             EXPECT_EQ(o.zed.two_sec_damage, 20.0f);
             EXPECT_FALSE(o.zed.rage_trigger);
         }},
        {"hits within the window add up to a rage", [](Zed& z) {
             // One second into the window the old 20 still counts: 20 + 20 = 40 passes 30.
             z.rage_threshold = 30.0f;
             z.two_sec_damage = 20.0f;
             z.damage_window = 1.0f;
         },
         {Hit{20.0f}}, [](const Outcome& o) { EXPECT_TRUE(o.zed.rage_trigger); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log, zed and kill count are made anew for each case, so no case depends on the one
        // before it.
        auto log = havenrun::capture_events();
        Outcome o;
        o.zed = zed_at(1, {0, 0, 0});
        o.log = &log;
        c.setup(o.zed);
        for (const Hit& hit : c.hits)
            zeds::zed::damage_zed(o.zed, hit.damage, hit.headshot, hit.headshot_mult, hit.source, 1.0f,
                                  ZedHit{.burn = hit.burn, .burn_tick = hit.tick}, o.kills);
        c.check(o);
    }
}

TEST(DamageZed, AKillSettlesTheZedAndLeavesItsHitForTheAnimation)
{
    const auto log = havenrun::capture_events();
    Zed zed = zed_at(4, {0, 0, 0}, 30.0f);
    // Set before the call because the momentum (0, 0, 1) is given nowhere else: the entry in
    // received_hits has to get it from here.
    zed.last_hit = zeds::zed::LastHit{{1, 2, 3}, {0, 0, 1}};
    std::uint32_t kills = 0;
    zeds::zed::damage_zed(zed, 40.0f, false, 1.0f, "BHMod.Deagle", 0.5f,
                          ZedHit{.point = {1, 2, 3}, .origin = {0, 0, 0}}, kills);
    EXPECT_EQ(kills, 1u);
    // The zed's own health stops at 0, while the received hit keeps the unclamped 30 - 40 = -10.
    EXPECT_EQ(zed.health, 0.0f);
    EXPECT_EQ(zed.state, zeds::zed::ZedState::Dead);
    EXPECT_TRUE(zed.kill_counted);
    ASSERT_EQ(zed.received_hits.size(), 1u);
    EXPECT_EQ(zed.received_hits[0].damage, 40.0f);
    EXPECT_EQ(zed.received_hits[0].health, -10.0f);
    EXPECT_EQ(zed.received_hits[0].momentum, glm::vec3(0, 0, 1));
    ASSERT_TRUE(zed.last_hit.has_value()) << "the ragdoll starts with the fatal hit";
    EXPECT_EQ(zed.last_hit->momentum, glm::vec3(0, 0, 1));
    // The distance is passed as 0.5 and logged as 25, at 50 game units to the engine unit.
    EXPECT_THAT(log.fields_of("hit"),
                ElementsAre("weapon=BHMod.Deagle zed=4 distance_gu=25 damage=40.0 headshot=false health_left=0.0 "
                            "head_health_left=25.0 killed=true decapitated=false"));
}

TEST(ZedHitTests, ARayFromInsideACylinderReportsWhereItLeaves)
{
    using weapons::projectile::segment_hits_cylinder;
    // The start is on the axis, so the answer is the way out at radius 1, not 0.
    // dart_hits_teammate answers 0 for such a start.
    EXPECT_FLOAT_EQ(*segment_hits_cylinder({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 1.0f, 1.0f), 1.0f);
    // From 5 above the centre down to the top at 1 is 4, so the height given is measured from the
    // centre.
    EXPECT_FLOAT_EQ(*segment_hits_cylinder({0, 5, 0}, {0, -1, 0}, {0, 0, 0}, 1.0f, 1.0f), 4.0f);
    // At 2 the ray is at (-0.5, 1), on the top. It crosses the side's radius earlier, at 1.5, but
    // at height 1.5 and so above the cylinder. The result counts lengths of the given direction,
    // which is not a unit vector here.
    EXPECT_FLOAT_EQ(*segment_hits_cylinder({-2.5f, 3, 0}, {1, -1, 0}, {0, 0, 0}, 1.0f, 1.0f), 2.0f)
        << "through the top cap";
    // The cylinder lies behind the start, and hits behind it do not count.
    EXPECT_FALSE(segment_hits_cylinder({5, 0, 0}, {1, 0, 0}, {0, 0, 0}, 1.0f, 1.0f));
}

} // namespace
} // namespace projectile_tests
