/*
 * Holds the class paths that load_library walks one by one; each path whose defaults can be read
 * becomes a key of the effect library, spelled exactly as it is here. The table carries no
 * settings of its own: materials, emitters and life spans come from the packages, so making
 * another class available takes one more path and nothing else in this header.
 */
#pragma once
// The emitter classes gameplay can spawn by name, as "Package.Class" in
// loading order. Plain names only, so that tools writing installs can list
// what the effect library looks up.
#include <array>
#include <string_view>

namespace render::particles {

// The size is written out and has to follow the entries: one path too many does not compile, while
// one too few leaves an empty string_view at the end, which load_library would look up like a
// class. The order also decides the order of the effect_loaded and effect_error events. Because
// paths are map keys, a path listed twice is built twice, the later template takes the key, and
// the count in effects_ready rises by one only. The views point at string literals, so they stay
// valid for the whole run.
inline constexpr std::array<std::string_view, 94> effect_class_table = {
    "BHMod.BHMiniExplosion", "BHMod.MiniPukeySplat", "BHMod.BHVehicleExplosion",
    "RIRirizEroz.Emitter_CoinExplosion", "RIRirizEroz.Emitter_VialBreak", "BHMod.GnomeSoul",
    "BHMod.WindowGlassEmitter", "BHMod.BreakWindowGlassEmitter", "BHMod.BHDoorExplodeWood",
    "BHMod.BHDoorExplodeMetal", "BHMod.WelderHitEmitter", "QVEffects.ChargeUp1stZEDGun",
    "BHMod.ZEDProjectileTrail", "BHMod.ZEDProjectileImpact", "BHMod.ZEDMKIIPrimaryProjectileTrail",
    "BHMod.ZEDMKIIPrimaryProjectileImpact", "BHMod.ZEDMKIISecondaryProjectileTrail",
    "BHMod.ZEDMKIISecondaryProjectileExplosion", "QVEffects.ChargeUp1stHusk", "BHMod.FlameThrowerHusk_Weak",
    "BHMod.FlameThrowerHusk_Medium", "BHMod.FlameThrowerHusk_Strong", "BHMod.FlameImpact_Weak",
    "BHMod.FlameImpact_Medium", "BHMod.FlameImpact_Strong", "BHMod.FlameThrowerFlameB", "BHMod.FuelFlame",
    "BHMod.BHMonsterFlame", "BHMod.BHNadeExplosion", "BHMod.BHIncendiaryExplosion", "BHMod.BHNadeHealing",
    "BHMod.BHNadeLExplosion", "BHMod.DismembermentJetHead", "BHMod.DismembermentJetDecapitate",
    "BHMod.DismembermentJetLimb", "QVEffects.BrainSplash", "QVEffects.QVBloodSpurt", "QVEffects.BloodTrail",
    "BHMod.BHGibJet", "QVEffects.QVBloodPuff", "QVEffects.QVBloodPuffSmall", "QVEffects.QVBloodPuffMedium",
    "QVEffects.QVBloodPuffLarge", "QVEffects.BHVomitJet", "BHMod.BileExplosion", "BHMod.BileExplosionHeadless",
    "QVEffects.SirenScream", "BHMod.SirenNadeDeflect", "QVEffects.HuskChargeUp", "QVEffects.HuskMuzzle",
    "BHMod.FlameImpact", "BHMod.FlameThrowerFlameB", "QVEffects.PanzerfaustTrail", "BHMod.LawExplosion",
    "QVEffects.MuzzleFlash1stMP", "QVEffects.BHShellEject9mm", "BHMod.BHNewTracer", "QVEffects.MuzzleFlash3rdMG",
    "QVEffects.QVBulletHitRockEffect", "BHMod.BHShellEjectFAL", "BHMod.KSGShellEject", "BHMod.MK23Shell",
    "BHMod.MuzzleFlashMK", "BHMod.ShellEjectKriss", "BHMod.TrenchgunMuzzFlash",
    "BHMod.ZEDMKIIPrimaryMuzzleFlash1P", "QVEffects.BHShellEjectAK", "QVEffects.BHShellEjectBenelli",
    "QVEffects.BHShellEjectBullpup", "QVEffects.BHShellEjectEBR", "QVEffects.BHShellEjectHandCannon",
    "QVEffects.BHShellEjectM4Rifle", "QVEffects.BHShellEjectMP", "QVEffects.BHShellEjectMP5SMG",
    "QVEffects.BHShellEjectMac", "QVEffects.BHShellEjectMkb", "QVEffects.BHShellEjectSCAR",
    "QVEffects.BHShellEjectShotty", "QVEffects.MuzzleFlash1stHusk", "QVEffects.MuzzleFlash1stKar",
    "QVEffects.MuzzleFlash1stNadeL", "QVEffects.MuzzleFlash1stNailGun", "QVEffects.MuzzleFlash1stPTRD",
    "QVEffects.MuzzleFlash1stSTG", "QVEffects.MuzzleFlash1stZEDGunPrimary", "QVEffects.ZEDGunChargeDown",
    "QVEffects.MuzzleFlash3rdPistol", "QVEffects.MuzzleFlash3rdMP", "QVEffects.MuzzleFlash3rdKar",
    "QVEffects.MuzzleFlash3rdNadeL", "QVEffects.MuzzleFlash3rdPTRD", "QVEffects.MuzzleFlash3rdNailGun",
    "QVEffects.MuzzleFlash3rdFlareRevolver", "BHMod.BHLawMuzzFlash",
};

} // namespace render::particles
