// Flying gore pieces over a floor, burning zeds, zap recovery, the materials
// a zed's look picks, and the boss's machine-gun flash bursts.
#include "zed_body_fixture.hpp"

#include "core/app.hpp"
#include "core/time.hpp"
#include "base/event_log.hpp"
#include "weapons/weapon/perk.hpp"
#include "zeds/zed/effects.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zeds::zed {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// The box is given by its centre and half extents, so a centre at y = -1 with half height 1 puts
// the floor's top at y = 0. Heights in the tests that use it are distances above the floor.
struct Floor {
    world::physics::PhysicsWorld physics;
    Floor() { physics.add_static_box({0, -1, 0}, {10, 1, 10}, glm::quat(1, 0, 0, 0), world::physics::ALL_LAYERS); }
};

// Fills a piece straight from its spec, so that step_piece can be driven by hand. The number and
// the random state are fixed: the first is what the event checks look for, the second makes each
// run start from the same state.
gore::Piece piece_of(const gore::PieceSpec& spec, glm::vec3 velocity = glm::vec3(0.0f))
{
    gore::Piece piece;
    piece.number = 700;
    piece.bounce = spec.bounce;
    piece.life = spec.life;
    piece.radius = spec.radius;
    piece.severed = spec.severed;
    piece.velocity = velocity;
    piece.rng = 99;
    return piece;
}

TEST(GorePieces, FallBounceRestAndSplash)
{
    const auto events = havenrun::capture_events();
    Floor floor;
    const gore::PieceWorld world{&floor.physics, nullptr};
    gore::Piece severed = piece_of(gore::SEVERED_PIECE);
    // The centre starts 0.1 m up and the ball's radius is 0.07 m, so it has 3 cm to fall before it
    // touches.
    core::Transform at{glm::vec3(0, 0.1f, 0), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)};
    std::vector<render::decals::SpawnDecal> decals;
    bool dropped = false;
    // Sixty steps of 0.02 s give it 1.2 s to settle. The bound turns a piece that does not come to
    // rest into a failed check below instead of an endless loop.
    for (int i = 0; i < 60 && !severed.resting; ++i) {
        const gore::PieceStep step = gore::step_piece(severed, at, 0.02f, world);
        if (step.decal)
            decals.push_back(*step.decal);
        // The effect is reported by the step it belongs to, so the flag is gathered over all steps
        // instead of being read from the last one.
        dropped = dropped || step.drop_effect;
    }
    EXPECT_TRUE(severed.resting);
    EXPECT_TRUE(dropped);
    ASSERT_THAT(decals, SizeIs(1));
    EXPECT_EQ(decals[0].kind, render::decals::DecalKind::Drip);
    EXPECT_FALSE(decals[0].trace);
    EXPECT_THAT(events.fields_of("piece_rest"), ElementsAre(HasSubstr("piece=700 ")));
    EXPECT_NEAR(at.translation.y, 0.07f, 0.01f); // lying on the floor

    // At rest it stays until its life ends, then it goes.
    gore::PieceStep last;
    // The piece keeps the age it gained while falling, so these steps use up the rest of its life.
    // They are bounded at 100 of 0.1 s, 10 s in all.
    for (int i = 0; i < 100 && !last.remove; ++i)
        last = gore::step_piece(severed, at, 0.1f, world);
    EXPECT_TRUE(last.remove);
    EXPECT_THAT(events.fields_of("piece_removed"), ElementsAre(HasSubstr("bounces=1 resting=true")));
}

TEST(GorePieces, FastBouncesGoOnAndLongFramesAreCapped)
{
    const auto events = havenrun::capture_events();
    Floor floor;
    const gore::PieceWorld world{&floor.physics, nullptr};
    // Thrown down at 3 m/s from 0.1 m, the gib would cover 0.3 m in the 0.1 s that count, past the
    // floor's top at y = 0. The contact therefore has to be found within this single step.
    gore::Piece gib = piece_of(gore::GIB_PIECE, {0, -3.0f, 0});
    core::Transform at{glm::vec3(0, 0.1f, 0), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)};
    gore::step_piece(gib, at, 0.5f, world);
    // The frame lasts 0.5 s but ages the piece by 0.1 s, the most that one step may take.
    EXPECT_FLOAT_EQ(gib.age, 0.1f);
    EXPECT_EQ(gib.bounces, 1u);
    EXPECT_FALSE(gib.resting);
    EXPECT_EQ(events.count("piece_bounce"), 1u);

    // Without gravity or a floor a piece keeps its velocity and spins.
    world::physvol::PhysicsVolumes still;
    still.default_volume.gravity = glm::vec3(0.0f);
    gore::Piece drifting = piece_of(gore::GIB_PIECE);
    drifting.spin = {100, 0, 0};
    core::Transform free{glm::vec3(0, 5, 0), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)};
    // The null physics pointer means there is nothing to hit, and the volumes supply the zero
    // gravity set above. The floor tests do the reverse: they pass no volumes, and their pieces
    // still fall.
    gore::step_piece(drifting, free, 0.1f, gore::PieceWorld{nullptr, &still});
    // The velocity is zero, so the position must not change at all and an exact comparison holds.
    EXPECT_EQ(free.translation, glm::vec3(0, 5, 0));
    // A spin of 100 over 0.1 s adds 10 to rotation.x.
    EXPECT_FLOAT_EQ(drifting.rotation.x, 10.0f);
}

TEST(GorePieces, ABallFallsPastACornerACubeWouldCatch)
{
    // A pillar whose top is at y = 0 over x < 0, z < 0, and a floor a metre below.
    world::physics::PhysicsWorld physics;
    physics.add_static_box({-5, -0.5f, -5}, {5, 0.5f, 5}, glm::quat(1, 0, 0, 0), world::physics::ALL_LAYERS);
    physics.add_static_box({0, -2, 0}, {10, 1, 10}, glm::quat(1, 0, 0, 0), world::physics::ALL_LAYERS);
    const gore::PieceWorld world{&physics, nullptr};
    // Radius 0.07 m, centre 0.085 m from the pillar's edge: a cube of that
    // half-size would land on the pillar, the ball clears it.
    gore::Piece severed = piece_of(gore::SEVERED_PIECE);
    // The distance to the corner is sqrt(0.06² + 0.06²) = 0.085, more than the radius, while along
    // each axis it is 0.06, less than the radius. Keep both conditions when moving the start: at
    // 0.049 on both axes the distance is 0.069 and the ball would touch the pillar too.
    core::Transform at{glm::vec3(0.06f, 0.3f, 0.06f), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)};
    for (int i = 0; i < 200 && !severed.resting; ++i)
        gore::step_piece(severed, at, 0.02f, world);
    EXPECT_TRUE(severed.resting);
    // The lower floor's top is at y = -1, and a ball at rest has its centre one radius above it,
    // at -0.93. Resting on the pillar would give 0.07.
    EXPECT_NEAR(at.translation.y, -1.0f + 0.07f, 0.01f) << "on the floor, not on the pillar";
}

TEST(ZedBurning, TicksCarryTheFiresTypeAndSourceSoAFirebugsBonusApplies)
{
    struct Case {
        const char* name;
        std::uint8_t source;
        const char* fire;
    };
    const Case cases[] = {
        {"flamethrower", 0, "DamTypeFlamethrower"},
        {"trenchgun", 1, "DamTypeTrenchgun"},
        {"unknown counts as the flamethrower", 7, "DamTypeFlamethrower"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture and a fresh app for each case keep the counts below to the events of one
        // burning zed.
        const auto events = havenrun::capture_events();
        core::App app;
        app.insert_resource(core::ManualClock{});
        app.init_asset<render::gpu::Mesh>();
        app.insert_resource(game::combat::KillCount{});
        app.add_systems(core::Update, effects::burn_zeds);
        Zed zed;
        zed.id = 11;
        // Enough health to outlive the tick, so the case shows the damage path and not a death.
        zed.health = 500.0f;
        zed.burn_ticks = 10;
        zed.burn_timer = 0.5f;
        zed.burn_damage = 10.0f;
        zed.burn_source = c.source;
        // No player is spawned in this world, so the perk stored on the zed is what the tick has
        // for working out the bonus.
        zed.burn_perk = {weapons::weapon::perk::FIREBUG, 6};
        app.world().spawn(core::Transform{}, std::move(zed));
        for (int i = 0; i < 3; ++i) { // 0.75 s: the tick due at 0.5 s, not the next
            // The clock has to be advanced before the update that is meant to see the time pass.
            app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
            app.update();
        }
        ASSERT_THAT(events.fields_of("zed_burn_tick"), SizeIs(1));
        // The spaces on both sides make the whole field match, so a longer type name with the same
        // start would not pass.
        EXPECT_THAT(events.fields_of("zed_burn_tick")[0], HasSubstr(std::string(" fire=") + c.fire + " "));
        const auto hits = events.fields_of("hit");
        ASSERT_THAT(hits, SizeIs(1));
        EXPECT_THAT(hits[0], HasSubstr("weapon=fire zed=11 "));
        if (c.source == 0 || c.source == 7) {
            // The flamethrower's type is a firebug's: the tick gets the bonus.
            ASSERT_THAT(events.fields_of("perk_mod"), SizeIs(1));
            EXPECT_THAT(events.fields_of("perk_mod")[0], HasSubstr("kind=add_damage "));
        }
    }
}

// Drives burn_ticks directly, with a callback in place of the damage path, to see what each tick
// asks for and who is credited with it.
TEST(ZedBurning, TicksOfEightOrNineCreditTheFiresOwner)
{
    const auto events = havenrun::capture_events();
    Zed zed;
    zed.id = 3;
    zed.burn_ticks = 3;
    zed.burn_timer = 1.0f;
    zed.burn_damage = 5.0f;
    zed.last_attacker = TargetRef::remote(42);
    std::vector<float> damages;
    std::vector<TargetRef> credited;
    // pending_attacker is read inside the callback, so the check on credit holds only if the
    // fire's owner, kept in last_attacker, has been put there before the damage is applied.
    const effects::BurnDamage apply = [&](Zed& z, float damage) {
        damages.push_back(damage);
        credited.push_back(z.pending_attacker);
        z.health -= damage;
    };
    // Eight steps of 0.5 s cover 4 s. The first tick is due at 1 s, all three have to fall within
    // that time, and the count must end there.
    for (int i = 0; i < 8; ++i)
        effects::burn_ticks(zed, 0.5f, apply);
    ASSERT_THAT(damages, SizeIs(3));
    // burn_damage is 5, yet 8 and 9 are the accepted amounts: what a tick deals is not the stored
    // value itself.
    for (float d : damages)
        EXPECT_TRUE(d == 8.0f || d == 9.0f) << d;
    EXPECT_THAT(credited, Each(TargetRef::remote(42)));
    EXPECT_EQ(zed.burn_ticks, 0u);
    EXPECT_THAT(events.fields_of("zed_burn_out"), ElementsAre("zed=3"));
    // burn_source keeps its default, which names the flamethrower. The count in left= is taken
    // after the tick, so the first of three reports 2.
    EXPECT_THAT(events.fields_of("zed_burn_tick")[0], HasSubstr(" fire=DamTypeFlamethrower left=2 "));
}

TEST(ZedBurning, AFatalTickCountsAKillAndTheFlameNeedsAnEffectLibrary)
{
    const auto events = havenrun::capture_events();
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.init_asset<render::gpu::Mesh>();
    app.insert_resource(game::combat::KillCount{});
    app.add_systems(core::Update, effects::burn_zeds);
    Zed zed;
    zed.id = 9;
    zed.health = 5.0f;
    zed.burn_ticks = 4;
    zed.burn_timer = 0.5f;
    zed.burn_damage = 5.0f;
    const core::Entity entity = app.world().spawn(core::Transform{}, std::move(zed));
    // Four frames of 0.25 s: the tick due at 0.5 s kills the zed, and the later frames would show
    // a second tick or a second kill.
    for (int i = 0; i < 4; ++i) {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
        app.update();
    }
    // The local zed was moved into the world, so its state has to be read back through the entity.
    const Zed& burnt = *app.world().get<Zed>(entity);
    EXPECT_LE(burnt.health, 0.0f);
    EXPECT_EQ(app.world().resource<game::combat::KillCount>().kills, 1u);
    EXPECT_THAT(events.fields_of("zed_burn_tick"), SizeIs(1)); // the dead burn no more
    // No effect library was inserted, so the burn still does its damage but starts no flame.
    EXPECT_FALSE(events.has("zed_burn_fx"));
}

TEST(ZedZap, RecoveryRaisesTheThresholdAndUncloaks)
{
    const auto events = havenrun::capture_events();
    Zed zed;
    zed.id = 4;
    zed.zapped_time = 0.3f;
    zed.zap_threshold = 0.25f;
    zed.zap_resistance = 2.0f;
    zed.cloaked = true;
    zed.running = true;
    // The first step leaves 0.1 s of the zap, so the cloak drops while the zed is still zapped and
    // not at the end of the zap.
    effects::recover_from_zap(zed, 0.2f);
    EXPECT_FALSE(zed.cloaked);
    EXPECT_TRUE(zed.look_changed);
    // The second step runs past the end: 0.1 - 0.2 would be negative, but the time stops at
    // exactly zero. The threshold is then multiplied by the resistance, 0.25 * 2 = 0.50, so the
    // next zap needs twice as much.
    effects::recover_from_zap(zed, 0.2f);
    EXPECT_EQ(zed.zapped_time, 0.0f);
    EXPECT_THAT(events.fields_of("zed_unzapped"), ElementsAre("zed=4 next_threshold=0.50 run_speed_lost=true"));
}

TEST(ZedLook, MaterialTable)
{
    core::Assets<render::gpu::StandardMaterial> materials;
    // Each call adds a new entry, so the handles differ although the materials are alike. The
    // table compares handles and not contents.
    const auto make = [&] { return materials.add(render::gpu::StandardMaterial{}); };
    ZedClass zed_class;
    zed_class.model.parts.resize(3);
    for (auto& part : zed_class.model.parts)
        part.material = make();
    const MaterialHandle glow = make(), cloak = make(), rage = make(), slot0 = make(), slot1 = make();
    // The copy is taken before the glow, cloak and rage materials are set, so per_slot has the
    // boss skins and none of those three. Moving it down would mix the two kinds of cloak.
    ZedClass per_slot = zed_class;
    // Two skins for three parts, so that slot 2 has to fall back to the last one.
    per_slot.boss_materials = {slot0, slot1};
    zed_class.glow_material = glow;
    zed_class.cloak_material = cloak;
    zed_class.rage_material = rage;
    struct Case {
        const char* name;
        const ZedClass* cls;
        bool cloaked, glowing, raging;
        std::size_t slot;
        std::optional<MaterialHandle> want;
    };
    const Case cases[] = {
        {"glow wins over the cloak", &zed_class, true, true, false, 0, glow},
        {"the single cloak", &zed_class, true, false, false, 2, cloak},
        {"rage shows on slot 1", &zed_class, false, false, true, 1, rage},
        {"rage leaves slot 0", &zed_class, false, false, true, 0, zed_class.model.parts[0].material},
        {"per-slot cloak skins", &per_slot, true, false, false, 0, slot0},
        {"later slots take the last cloak skin", &per_slot, true, false, false, 2, slot1},
        {"a part past the skins keeps its own", &zed_class, false, false, false, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zed zed;
        zed.cloaked = c.cloaked;
        zed.glowing = c.glowing;
        if (c.raging)
            zed.rage = 3.0f;
        EXPECT_EQ(effects::part_material(*c.cls, zed, c.slot), c.want);
    }
}

TEST(ZedBody, MuzzleShotsBurstALiveFlash)
{
    testing::BodyWorld w;
    w.zed_class.boss = BossAnims{};
    render::particles::ParticleEffect flash;
    flash.emitters.resize(2);
    flash.effect_template = std::make_shared<render::particles::EffectTemplate>();
    const core::Entity flash_entity = w.world.spawn();
    // The lookup knows a single entity and gives null for others, so the flash is reached only
    // through the handle stored on the zed.
    w.frame.live = [&](core::Entity e) { return e == flash_entity ? &flash : nullptr; };
    render::particles::EffectLibrary library;
    w.frame.effects = &library;
    Zed zed = w.zed();
    zed.anim.muzzle_flash = flash_entity;
    zed.anim.muzzle_shots = 2;
    // The body refers to the local zed, so what muzzle_flash changes can be checked on it, and the
    // later mark_dead is seen through the same body.
    animate::ZedBody body{core::Entity::placeholder(), zed, core::Transform{}, w.zed_class};
    animate::muzzle_flash(w.frame, body);
    // The shots are used up when they are handed on, so a second call would not burst them again.
    // Both emitters get the full two; the count is not shared out between them.
    EXPECT_EQ(zed.anim.muzzle_shots, 0);
    EXPECT_EQ(flash.emitters[0].pending_burst, 2u);
    EXPECT_EQ(flash.emitters[1].pending_burst, 2u);
    mark_dead(zed);
    animate::muzzle_flash(w.frame, body);
    // Death makes the zed give up its handle, and the effect is told to stop spawning.
    EXPECT_FALSE(zed.anim.muzzle_flash);
    EXPECT_TRUE(flash.stop_spawning);
}

} // namespace
} // namespace zeds::zed
