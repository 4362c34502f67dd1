/*
 * Builds a tiny skinned model in memory through the real model builder, so the view model tests
 * need no package on disk. Data runs one way: still tracks become sequences, mesh and sequences
 * become a model, the model goes into a weapon definition, and that weapon is moved into an idle
 * weapon state. The caller lends the mesh store that the model is built into. Notifies, where
 * given, go to the idle sequence alone.
 */
#pragma once
// A first-person weapon built in code: bones Root, Tip (10 units ahead) and
// Shell, one triangle on the root, and the sequences Idle, Fire, FireEnd and
// Select of 10 frames at 30 frames per second; the weapon state holding it.
#include "render/skinned_support.hpp"
#include "weapons/weapon/mod.hpp"

namespace weapons::weapon::testing {

namespace rs = render::skinned::testing;
using pkg_assets::skeletal::AnimNotify;

// One track per bone, in the order Root, Tip, Shell. The keys repeat the bones' rest positions, so
// playing any sequence moves nothing and expected positions stay easy to work out.
inline pkg_assets::skeletal::AnimSequence still_sequence(std::string name, std::vector<AnimNotify> notifies = {})
{
    auto s = rs::sequence(std::move(name), {rs::still_track({0, 0, 0, 1}, {0, 0, 0}),
                                            rs::still_track({0, 0, 0, 1}, {10, 0, 0}),
                                            rs::still_track({0, 0, 0, 1}, {5, 0, 2})});
    s.notifies = std::move(notifies);
    return s;
}

// The time is a fraction of the sequence: 0.2 of ten frames is frame 2.
inline AnimNotify sound_notify(std::string sound, float time)
{
    AnimNotify notify;
    notify.sound = pkg_assets::skeletal::NotifySound{std::move(sound), 0.7f, 0.0f, false};
    notify.time = time;
    return notify;
}

inline render::skinned::SkinnedModel synthetic_model(core::Assets<render::gpu::Mesh>& meshes,
                                                     std::vector<AnimNotify> idle_notifies = {})
{
    render::skinned::SkeletalMeshData mesh;
    mesh.bones = {rs::bone("Root", 0, {0, 0, 0}), rs::bone("Tip", 0, {10, 0, 0}), rs::bone("Shell", 0, {5, 0, 2})};
    mesh.points = {{0, -2, -2}, {0, 2, -2}, {0, 0, 2}};
    mesh.wedges = rs::wedge_per_point(3);
    mesh.faces = {rs::MeshFace{{0, 1, 2}, 0}};
    // Each of the three points follows bone 0 with full weight.
    mesh.influences = {{0, 0, 1.0f}, {1, 0, 1.0f}, {2, 0, 1.0f}};
    mesh.material_textures = {0};
    mesh.scale = {1, 1, 1};
    render::skinned::MeshAnimationData animation;
    animation.bone_names = {"Root", "Tip", "Shell"};
    animation.sequences = {still_sequence("Idle", std::move(idle_notifies)), still_sequence("Fire"),
                           still_sequence("FireEnd"), still_sequence("Select"), still_sequence("ChargeLoop")};
    auto built = render::skinned::build_skinned_model(std::move(mesh), std::move(animation), true, "Test.Gun", meshes, {});
    // A failed build fails the test with its message but still returns an empty model, so the
    // result is never read from an error.
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return built ? std::move(*built) : render::skinned::SkinnedModel{};
}

// One hand with both bones, or two hands of which the second has no shell bone.
inline WeaponDef synthetic_weapon(core::Assets<render::gpu::Mesh>& meshes, bool two_hands = false,
                                  std::vector<AnimNotify> idle_notifies = {})
{
    WeaponDef weapon;
    weapon.class_path = "BHMod.TestGun";
    weapon.item_name = "Test Gun";
    weapon.mesh = synthetic_model(meshes, std::move(idle_notifies));
    // The numbers are bone indexes: 1 is Tip and 2 is Shell.
    weapon.muzzle.bones = {MuzzleBone{1, 2, {}, {}}};
    if (two_hands)
        weapon.muzzle.bones.push_back(MuzzleBone{1, std::nullopt, {}, {}});
    weapon.fire_modes[0].fire_anims = {"Fire"};
    // Written in lower case although the sequence is FireEnd, so finding it depends on a lookup
    // that ignores case.
    weapon.fire_modes[0].end_anim = "fireend";
    weapon.fire_modes[0].end_anim_rate = 2.0f;
    return weapon;
}

inline Weapons holding(WeaponDef weapon)
{
    Weapons weapons;
    weapons.weapons.push_back(std::move(weapon));
    weapons.action = ActionIdle{};
    return weapons;
}

} // namespace weapons::weapon::testing
