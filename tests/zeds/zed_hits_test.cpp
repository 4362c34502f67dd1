// The zed record's generator and death, and its answers to being hurt.
#include <gtest/gtest.h>

#include <cmath>

#include "base/event_log.hpp"
#include "world/map.hpp"
#include "zeds/zed.hpp"
#include "zeds/zed/think.hpp"

namespace {

using namespace zeds::zed;
using world::map::engine_point;

// A zed that reacts to hits: the times since the last flinch and hit are 1 s, long enough not to
// hold a reaction back. Health, base health and mass are 100, so damage reads as a percentage. The
// id is set before seeding because the seed is derived from it.
Zed standing_zed()
{
    Zed zed;
    zed.id = 3;
    seed_zed(zed);
    zed.state = ZedState::Chase;
    zed.health = 100.0f;
    zed.base_health = 100.0f;
    zed.mass = 100.0f;
    zed.melee_range = 50.0f;
    zed.since_flinch = 1.0f;
    zed.since_hit = 1.0f;
    return zed;
}

TEST(ZedRecord, SameIdDrawsTheSameSequenceAndSeedsFrustration)
{
    Zed a, b, c;
    a.id = b.id = 42;
    c.id = 43;
    seed_zed(a);
    seed_zed(b);
    seed_zed(c);
    // The product wraps at 32 bits: for id 42, h is 4112119562. h % 1000 is 562, so the
    // frustration limit is 10 + 562 * 5 / 1000 = 12.81. Over all ids it lies from 10 to just under
    // 15.
    const std::uint32_t h = 42u * 0x9E3779B1u;
    EXPECT_EQ(a.rng, h ^ 0x9E3779B9u);
    EXPECT_FLOAT_EQ(a.frustration_limit, 10.0f + static_cast<float>((h % 1000u) * 5u) / 1000.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(next_random(a), next_random(b));
    EXPECT_NE(next_random(a), next_random(c));
    Zed zero;
    zero.rng = 0;
    EXPECT_NE(next_random(zero), 0u); // a zero state is replaced by 1
}

// Each field is first given a value that death has to clear, so a field that mark_dead leaves
// alone fails. dead_for goes back to 0 because the time dead counts from this moment.
TEST(ZedRecord, MarkDeadClearsLookAndHealth)
{
    Zed zed = standing_zed();
    zed.cloaked = zed.glowing = zed.spotted = true;
    zed.bleed_out = 3.0f;
    zed.last_hit = LastHit{};
    zed.dead_for = 4.0f;
    mark_dead(zed);
    EXPECT_TRUE(zed.is_dead());
    EXPECT_FALSE(zed.cloaked || zed.glowing || zed.spotted || zed.bleed_out || zed.last_hit);
    EXPECT_TRUE(zed.look_changed);
    EXPECT_EQ(zed.health, 0.0f);
    EXPECT_EQ(zed.dead_for, 0.0f);
}

// The speed change is momentum divided by mass: 2500 / 40 = 62.5 is applied, while 2500 / 50 = 50
// is not enough. Lift adds 0.4 * 62.5 = 25 upwards. For the zed rising at 400 the push of 2000 /
// 10 = 200 is halved to 100.
TEST(ZedHitReactions, Knockback)
{
    struct Case {
        const char* name;
        float mass;
        glm::vec3 momentum;
        bool lift;
        ZedState state;
        float rising; // vertical speed, served units per second
        bool applied;
        glm::vec3 change;
    };
    const Case cases[] = {
        {"2500 on mass 50 is 50 units/s and ignored", 50.0f, {2500, 0, 0}, false, ZedState::Chase, 0, false, {}},
        {"2500 on mass 40 applies", 40.0f, {2500, 0, 0}, false, ZedState::Chase, 0, true, {62.5f, 0, 0}},
        {"lift raises a flat push by 0.4 of it", 40.0f, {2500, 0, 0}, true, ZedState::Chase, 0, true, {62.5f, 0, 25}},
        {"a rising falling zed gets half the lift", 10.0f, {0, 0, 2000}, false, ZedState::Falling, 400, true,
         {0, 0, 100}},
        {"a knocked-down zed is not thrown", 10.0f, {2500, 0, 0}, false, ZedState::KnockedDown, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zed zed = standing_zed();
        zed.mass = c.mass;
        zed.state = c.state;
        // Speeds in the table are in served units and the zed keeps metres, 0.02 m to the unit:
        // 400 becomes 8 m/s.
        zed.vertical_speed = c.rising * 0.02f;
        glm::vec3 momentum = c.momentum;
        const auto result = think::apply_knockback(zed, momentum, c.lift);
        ASSERT_EQ(result.has_value(), c.applied);
        if (!c.applied)
            continue;
        EXPECT_NEAR(result->change.x, c.change.x, 1e-3f);
        EXPECT_NEAR(result->change.z, c.change.z, 1e-3f);
        EXPECT_EQ(zed.state, ZedState::Falling);
        EXPECT_EQ(zed.attack_phase, 2);
        // The change is added to the speed the zed already had: (400 + 100) * 0.02 = 10 m/s in the
        // rising case.
        EXPECT_NEAR(zed.vertical_speed, (c.rising + c.change.z) * 0.02f, 1e-4f);
    }
}

// With 100 health and a flinch threshold of 5, 20 damage gives a plain flinch whose side follows
// from the hit point. Larger hits turn into a stun or a knock-down whatever the side. The pause
// after a flinch holds back the flinch but not the knock-down.
TEST(ZedHitReactions, FlinchDirectionStunAndKnockdown)
{
    // Yaw 0 faces served +X, which is engine -z.
    struct Case {
        const char* name;
        glm::vec3 hit_served; // relative to the zed
        float damage;
        float since_flinch;
        bool close;
        std::optional<HitReaction> want;
    };
    const Case cases[] = {
        {"from the front", {100, 0, 0}, 20, 1, false, HitReaction::Front},
        {"from behind", {-100, 0, 0}, 20, 1, false, HitReaction::Back},
        {"from the right", {0, 100, 0}, 20, 1, false, HitReaction::Right},
        {"from the left", {0, -100, 0}, 20, 1, false, HitReaction::Left},
        {"45 degrees to the front", {100, 99, 0}, 20, 1, false, HitReaction::Front},
        {"half the health stuns", {100, 0, 0}, 50, 1, false, HitReaction::Stun},
        {"close and over a tenth stuns", {100, 0, 0}, 11, 1, true, HitReaction::Stun},
        {"too soon after a flinch", {100, 0, 0}, 20, 0.3f, false, std::nullopt},
        {"too soon still knocks down", {100, 0, 0}, 70, 0.3f, false, HitReaction::KnockDown},
        {"below the threshold", {100, 0, 0}, 4, 1, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zed zed = standing_zed();
        zed.flinch_threshold = 5.0f;
        zed.since_flinch = c.since_flinch;
        const glm::vec3 point = zed.position + engine_point(c.hit_served);
        const glm::vec3 attacker = zed.position + 0.5f * engine_point(c.hit_served); // within twice the melee range
        const auto reaction = think::choose_hit_reaction(zed, c.damage, point, attacker, c.close);
        EXPECT_EQ(reaction, c.want);
        // The choice is returned and also stored on the zed, with NO_REACTION standing for none.
        EXPECT_EQ(zed.pending_reaction, c.want ? static_cast<std::uint8_t>(*c.want) : NO_REACTION);
        EXPECT_EQ(zed.stun_time, c.want == HitReaction::Stun ? 1.0f : 0.0f);
        // The pain voice is asked for in each case, also when the zed does not flinch.
        ASSERT_EQ(zed.sound_requests.size(), 1u); // the pain voice
        EXPECT_EQ(zed.sound_requests[0].kind, 2);
    }
}

// 90 damage of 100 health is beyond the 70 that knocks down an ordinary zed, so it is the boss
// flag, and for the bloat the attack phase, that holds the reaction back.
TEST(ZedHitReactions, BossAndBusyBloatDoNotFlinch)
{
    Zed boss = standing_zed();
    boss.is_boss = true;
    EXPECT_FALSE(think::choose_hit_reaction(boss, 90, {0, 0, -1}, {0, 0, -1}, false));
    Zed bloat = standing_zed();
    bloat.is_bloat_or_husk = true;
    bloat.attack_phase = 0;
    EXPECT_FALSE(think::choose_hit_reaction(bloat, 90, {0, 0, -1}, {0, 0, -1}, false));
    EXPECT_EQ(bloat.pending_reaction, NO_REACTION);
}

TEST(ZedHitReactions, DecapitationAndSirenBleeding)
{
    Zed zed = standing_zed();
    zed.headless_attacks = true;
    zed.cloaked = true;
    zed.running = true;
    decapitate(zed);
    EXPECT_TRUE(zed.decapitated);
    EXPECT_FALSE(zed.cloaked || zed.running);
    // The melee range doubles from the 50 set in standing_zed.
    EXPECT_EQ(zed.melee_range, 100.0f);
    EXPECT_EQ(zed.bleed_out, zed.bleed_out_duration);
    EXPECT_EQ(zed.dazed, 0.0f);
    ASSERT_EQ(zed.sound_requests.size(), 1u);
    EXPECT_EQ(zed.sound_requests[0].kind, 4);

    // The draw that decides the bleeding comes from the generator, which is seeded from the id, so
    // the count is the same in each run. The bounds lie 30 either side of 100, which fits a chance
    // of about one half.
    int at_once = 0;
    for (std::uint64_t id = 0; id < 200; ++id) {
        Zed siren = standing_zed();
        siren.id = id;
        // standing_zed has already seeded with id 3, so without a new seed all 200 sirens would
        // draw the same.
        seed_zed(siren);
        siren.is_siren = true;
        decapitate(siren);
        ASSERT_TRUE(siren.bleed_out);
        EXPECT_LT(*siren.bleed_out, 10.0f);
        at_once += *siren.bleed_out == 0.0f;
    }
    EXPECT_GT(at_once, 70);
    EXPECT_LT(at_once, 130);
}

// The first 3 stay below the threshold of 5, and the second bring the sum to 6, which starts the 4
// s zap. A further zap during that time holds the sum at 5 and sets the time back to 4 s, without
// a second event.
TEST(ZedHitReactions, ZapHoldsAtThresholdWhenZappedAgain)
{
    const auto events = havenrun::capture_events();
    Zed zed = standing_zed();
    zed.zap_threshold = 5.0f;
    zed.zap_duration = 4.0f;
    think::update_zap(zed, 3.0f);
    EXPECT_EQ(zed.zapped_time, 0.0f);
    think::update_zap(zed, 3.0f);
    EXPECT_EQ(zed.zapped_time, 4.0f);
    // Lowered by hand so that the return to the full 4 s can be seen.
    zed.zapped_time = 1.0f;
    think::update_zap(zed, 3.0f);
    EXPECT_EQ(zed.zap, 5.0f);
    EXPECT_EQ(zed.zapped_time, 4.0f);
    EXPECT_EQ(events.fields_of("zed_zapped"), std::vector<std::string>{"zed=3 threshold=5.00 duration=4"});
}

TEST(ZedHitReactions, BossKnockdownByStage)
{
    const auto events = havenrun::capture_events();
    Zed zed = standing_zed();
    zed.boss = BossBrain{};
    // The level is picked by the number of syringes used: with none it is 3200, so 3300 health
    // asks for nothing and 3100 does.
    zed.boss->knockdown_levels = {3200, 2000, 1250, 1000};
    zed.health = 3300;
    think::check_boss_knockdown(zed);
    EXPECT_FALSE(zed.boss->knockdown_asked);
    zed.health = 3100;
    think::check_boss_knockdown(zed);
    EXPECT_TRUE(zed.boss->knockdown_asked);
    EXPECT_EQ(events.fields_of("boss_knockdown"),
              std::vector<std::string>{"id=3 asked health=3100 level=3200 syringes=0"});
    // The request stays set until it is cleared, so it is reset here before the next check.
    zed.boss->knockdown_asked = false;
    zed.boss->syringes_used = 3;
    zed.health = 10;
    // After three syringes no knock-down is asked for, even at 10 health, which is below every
    // level in the list.
    think::check_boss_knockdown(zed);
    EXPECT_FALSE(zed.boss->knockdown_asked);
}

} // namespace
