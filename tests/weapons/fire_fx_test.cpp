// The first-person fire effects: bursts by the trigger table, a dual weapon's
// shot of one hand, and the charge glow's life.
#include "view_model_fixture.hpp"

#include "core/app.hpp"
#include "base/event_log.hpp"
#include "weapons/weapon/animate.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace weapons::weapon::animate {
namespace {

using namespace weapons::weapon::testing;
using render::particles::EffectTemplate;
using render::particles::ParticleEffect;

// Each emitter starts finished with no burst pending, so a change in either shows that the trigger
// reached it. The template is given just the class name, which is the key for the trigger table.
ParticleEffect live_effect(std::string class_name, std::size_t emitters)
{
    auto effect_template = std::make_shared<EffectTemplate>();
    effect_template->class_name = std::move(class_name);
    ParticleEffect effect;
    effect.effect_template = effect_template;
    effect.emitters.resize(emitters);
    for (auto& emitter : effect.emitters)
        emitter.finished = true;
    return effect;
}

std::vector<std::uint32_t> bursts(const ParticleEffect& effect)
{
    std::vector<std::uint32_t> out;
    for (const auto& emitter : effect.emitters)
        out.push_back(emitter.pending_burst);
    return out;
}

// The row for this class has eight counts and the effect nine emitters, so the ninth keeps a burst
// of 0 and stays finished. An unknown class changes no emitter and is logged once instead.
TEST(TriggerEffect, BurstsEachEmitterByItsRowAndLeavesExtraEmittersAlone)
{
    ParticleEffect mg = live_effect("qveffects.muzzleflash3rdmg", 9);
    trigger_effect(mg);
    EXPECT_EQ(bursts(mg), (std::vector<std::uint32_t>{2, 2, 2, 2, 2, 1, 3, 3, 0}));
    EXPECT_FALSE(mg.emitters[0].finished);
    EXPECT_TRUE(mg.emitters[8].finished);
    EXPECT_EQ(effect_triggers().size(), 32u);

    ParticleEffect unknown = live_effect("BHMod.NotInTheTable", 2);
    const auto events = havenrun::capture_events();
    trigger_effect(unknown);
    EXPECT_EQ(bursts(unknown), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(events.fields_of("effect_trigger_unknown"),
              std::vector<std::string>{"class=BHMod.NotInTheTable"});
}

// The effects are spawned first and their handles written into the weapon before it moves into the
// Weapons resource. weapon_fire_fx is the only system added here, so the pending bursts are still
// there to be counted after an update.
struct FxApp {
    core::App app;
    core::Assets<render::gpu::Mesh> meshes;
    std::array<core::Entity, 4> effects{}; // flash and shell of hand 0, then of hand 1

    FxApp()
    {
        WeaponDef dual = synthetic_weapon(meshes, true);
        for (std::size_t i = 0; i < effects.size(); ++i)
            effects[i] = app.world().spawn(live_effect(i % 2 ? "QVEffects.BHShellEject9mm" : "QVEffects.MuzzleFlash1stMP", 2),
                                           render::gpu::Visibility::Hidden);
        dual.muzzle.bones[0].flash_effect = effects[0];
        dual.muzzle.bones[0].shell_effect = effects[1];
        dual.muzzle.bones[1].flash_effect = effects[2];
        dual.muzzle.bones[1].shell_effect = effects[3];
        // The effects were spawned by hand above, so the flag is set by hand too.
        dual.muzzle.effects_ready = true;
        Weapons weapons = holding(std::move(dual));
        // The two frames differ in place and axes, so a result taken from the wrong hand is
        // noticed. Neither socket has a second frame, which the log shows as shell_gu=none.
        weapons.hand_sockets = {WeaponSocket{SocketFrame{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, std::nullopt},
                                WeaponSocket{SocketFrame{{4, 5, 6}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, std::nullopt}};
        app.insert_resource(std::move(weapons));
        app.add_systems(core::Update, weapon_fire_fx);
    }
    ParticleEffect& effect(std::size_t i) { return *app.world().get_mut<ParticleEffect>(effects[i]); }
};

TEST(WeaponFireFx, ADualWeaponsShotOfHandOneBurstsOnlyThatHand)
{
    FxApp run;
    run.app.world().resource_mut<Weapons>().fired_hands = {1};
    const auto events = havenrun::capture_events();
    run.app.update();
    EXPECT_EQ(bursts(run.effect(0)), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(bursts(run.effect(1)), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(bursts(run.effect(2)), (std::vector<std::uint32_t>{2, 1}));
    EXPECT_EQ(bursts(run.effect(3)), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(*run.app.world().get<render::gpu::Visibility>(run.effects[2]), render::gpu::Visibility::Inherited);
    EXPECT_EQ(run.effect(2).transform.location, glm::vec3(4, 5, 6)) << "on the hand's tip";
    // The system empties the list it has served; a hand left in it would burst again on the next
    // update.
    EXPECT_TRUE(run.app.world().resource<Weapons>().fired_hands.empty());
    ASSERT_EQ(events.count("weapon_fx"), 1u);
    EXPECT_EQ(events.fields_of("weapon_fx")[0],
              "weapon=\"Test Gun\" hand=1 flash=true shell=true tip_gu=(4.0, 5.0, 6.0) x_axis=(0.00, 1.00, 0.00) "
              "shell_gu=none");
}

TEST(WeaponFireFx, AnotherCurrentWeaponHidesTheEffects)
{
    FxApp run;
    Weapons& weapons = run.app.world().resource_mut<Weapons>();
    weapons.weapons.push_back(synthetic_weapon(run.meshes));
    weapons.weapons[1].muzzle.effects_ready = true;
    // The effects belong to weapon 0, so making weapon 1 current must hide them. Just effects[0]
    // is made visible beforehand; the other three start hidden and have to stay so.
    weapons.current = 1;
    *run.app.world().get_mut<render::gpu::Visibility>(run.effects[0]) = render::gpu::Visibility::Inherited;
    run.app.update();
    for (const core::Entity effect : run.effects)
        EXPECT_EQ(*run.app.world().get<render::gpu::Visibility>(effect), render::gpu::Visibility::Hidden);
}

TEST(WeaponFireFx, TheChargeEffectEndsWithTheCharge)
{
    FxApp run;
    const core::Entity glow =
        run.app.world().spawn(live_effect("QVEffects.ZEDGunChargeDown", 2), render::gpu::Visibility::Inherited);
    Weapons& weapons = run.app.world().resource_mut<Weapons>();
    weapons.charging = true;
    weapons.charge_effect = glow;
    run.app.update();
    EXPECT_EQ(run.app.world().get<ParticleEffect>(glow)->transform.location, glm::vec3(1, 2, 3)) << "at the first muzzle";
    run.app.world().resource_mut<Weapons>().charging = false;
    // The charge flag is off for both updates. The checks come after the second, so they do not
    // fix which of the two removes the entity. Clearing charge_effect matters as much as the
    // despawn, since a kept handle would name a dead entity.
    run.app.update();
    run.app.update();
    EXPECT_FALSE(run.app.world().resource<Weapons>().charge_effect);
    EXPECT_FALSE(run.app.world().is_alive(glow));
}

} // namespace
} // namespace weapons::weapon::animate
