/*
 * Describes further weapon families as script classes, with their sounds and two reticle textures.
 * Small functions such as drawn(), launches(), hits() and magazine() return a Write, a callback
 * that puts default properties into a package; they nest, so a class is a name, a parent and a
 * composed Write. The parts refer to each other by name: a weapon names its fire modes, a fire
 * mode its projectile or damage type and its ammo. weapon_family_classes() joins these lists,
 * while player_projectile_classes() hands out the projectiles on its own.
 */
#include "sample_weapon_families.hpp"

#include "sample_weapon_kit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace havenrun::sample {
namespace {

using namespace weapon_kit;

// The level's small casing, which the players' projectiles are drawn with.
constexpr const char* PROJECTILE_MESHES = "SampleMeshes";
constexpr const char* PROJECTILE_MESH = "Casing";

// Looks the weight up in the sales table by mesh name, so a weapon's weight is kept in one place.
// A mesh without a sale gets 0 and no error, which means a misspelt mesh name shows up only as a
// weightless weapon.
float weight_of(const char* mesh)
{
    const auto& all = sales();
    // One side is made a std::string so that the characters are compared; two const char* would
    // compare addresses.
    const auto found = std::ranges::find_if(all, [&](const Sale& s) { return std::string(s.mesh) == mesh; });
    return found == all.end() ? 0.0f : found->weight;
}

std::int32_t effect_class(t::PackageWriter& w, const char* package, const char* name)
{
    return t::import_script_class(w, package, name);
}

// What sorts the program tells the families by.
std::vector<t::ScriptPackageClass> marker_classes()
{
    // Most of these carry no properties of their own: their name and parent are what counts. The
    // two head shot types derive from the matching body types, so a test for the parent also
    // accepts them, and each adds only its multiplier. Parents in this list stand ahead of the
    // classes derived from them.
    return {
        with("BHHighROFFire", "BHFire"),
        with("BHMedicGun", "BHWeapon"),
        with("DamTypeBurned", "BHWeaponDamageType",
             [](t::PropertyWriter& p, t::PackageWriter&) { p.add_bool("bDealBurningDamage", true); }),
        with("DamTypeM79Grenade", "BHWeaponDamageType"),
        with("DamTypePipeBomb", "BHWeaponDamageType"),
        with("DamTypeCrossbow", "BHWeaponDamageType"),
        with("DamTypeCrossbowHeadShot", "DamTypeCrossbow",
             [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("HeadShotDamageMult", 4.0f); }),
        with("DamTypeM99", "BHWeaponDamageType"),
        with("DamTypeM99HeadShot", "DamTypeM99",
             [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("HeadShotDamageMult", 2.25f); }),
        with("DamTypeAK47", "BHWeaponDamageType"),
        with("DamTypeMP7M", "BHWeaponDamageType"),
        with("DamTypeZEDGun", "BHWeaponDamageType"),
    };
}

std::vector<t::ScriptPackageClass> family_ammo_classes()
{
    // Each name here is one that a fire mode below passes as its ammo class, so a rename has to be
    // made in both places. DBShotgunAmmo serves both modes of the boomstick and ZEDGunAmmo both of
    // the zed gun. The DualDeagleAmmo numbers are twice those of DeagleAmmo: 96, 192 and 16
    // against 48, 96 and 8.
    return {
        ammo("DualiesAmmo", 120, 240, 30),   ammo("DBShotgunAmmo", 24, 60, 6),  ammo("AK47Ammo", 150, 300, 30),
        ammo("M79Ammo", 12, 24, 2),          ammo("PipeBombAmmo", 2, 2, 0),     ammo("HuskGunAmmo", 30, 60, 5),
        ammo("FlameAmmo", 300, 600, 50),     ammo("MP7MAmmo", 200, 400, 40),    ammo("CrossbowAmmo", 12, 36, 3),
        ammo("ZEDGunAmmo", 200, 400, 50),    ammo("M99Ammo", 8, 20, 2),     ammo("DeagleAmmo", 48, 96, 8),
        ammo("DualDeagleAmmo", 96, 192, 16), ammo("AA12Ammo", 80, 200, 20),
    };
}

// Gives a projectile its visible mesh and scale, then lets `more` write the rest. One mesh serves
// them all, so the scale is what tells them apart by eye, from 0.5 for a healing dart to 2.5 for
// the LAW's rocket.
Write drawn(float draw_scale, Write more = {})
{
    return [=](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_object("StaticMesh", import_in(w, PROJECTILE_MESHES, "StaticMesh", PROJECTILE_MESH))
            .add_float("DrawScale", draw_scale);
        // `more` is empty by default and may only be called when one was given.
        if (more)
            more(p, w);
    };
}

// A shell that explodes where it strikes.
Write shell(float speed, float damage, float radius, float impact, const char* damage_type, const char* explosion)
{
    // The callback runs after shell() has returned, so it captures by copy. For the two names that
    // copies the pointer and not the text, which is why they are given as string literals.
    return [=](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_float("Speed", speed)
            .add_float("Damage", damage)
            .add_float("DamageRadius", radius)
            .add_float("ImpactDamage", impact)
            .add_float("MomentumTransfer", 75000)
            .add_float("ArmDistSquared", 2500)
            .add_object("MyDamageType", cls(w, damage_type))
            .add_object("ExplosionSound", sound(w, explosion));
    };
}

// Runs two writers in order, `a` before `b`. Neither is tested for being empty, so both must be
// callable; weapon() relies on that when it joins a family's own properties with the priority.
Write both(Write a, Write b)
{
    return [=](t::PropertyWriter& p, t::PackageWriter& w) {
        a(p, w);
        b(p, w);
    };
}

} // namespace

std::vector<t::ScriptPackageClass> player_projectile_classes()
{
    // Classes listed without a writer take all their defaults from the parent: M32 and M203
    // grenades behave as the M79's, and the three other healing darts as the MP7M's. Changing a
    // parent's numbers therefore changes those weapons as well. The odd spellings are class names
    // that other entries refer to, so they have to match letter for letter.
    return {
        with("M79GrenadeProjectile", "Engine.Projectile",
             drawn(1.0f, shell(2500, 350, 400, 150, "DamTypeM79Grenade", "M79_Explode"))),
        with("M32GrenadeProjectile", "M79GrenadeProjectile"),
        with("M203GrenadeProjectile", "M79GrenadeProjectile"),
        with("LAWProj", "Engine.Projectile", drawn(2.5f, shell(2000, 950, 500, 200, "DamTypeM79Grenade", "M79_Explode"))),
        // The zed gun's bolt: it zaps what it strikes and its blast is small.
        with("ZEDGunProjectile", "M79GrenadeProjectile", drawn(1.0f, [](t::PropertyWriter& p, t::PackageWriter& w) {
                 // Only what differs from the M79 grenade is written. ImpactDamage 150 and
                 // MomentumTransfer 75000 are not mentioned and so stay inherited, while an arming
                 // distance of 0 replaces the grenade's 2500, letting the bolt burst at any range.
                 p.add_float("Speed", 3000)
                     .add_float("Damage", 40)
                     .add_float("DamageRadius", 60)
                     .add_float("ZapAmount", 1.5f)
                     .add_float("ArmDistSquared", 0)
                     .add_object("MyDamageType", cls(w, "DamTypeZEDGun"))
                     .add_object("ExplosionSound", sound(w, "ZEDGun_Fire"));
             })),
        with("ZEDMKIIPrimaryProjectile", "ZEDGunProjectile"),
        with("ZEDMKIISecondaryProjectile", "ZEDGunProjectile"),
        with("HealingProjectile", "Engine.Projectile"),
        with("MP7MHealinglProjectile", "HealingProjectile", drawn(0.5f, [](t::PropertyWriter& p, t::PackageWriter&) {
                 // At speed 6000 and a life of 5 seconds a dart can cover at most 30000 units.
                 p.add_float("Speed", 6000).add_float("HealBoostAmount", 20).add_float("LifeSpan", 5);
             })),
        with("MP5MHealinglProjectile", "MP7MHealinglProjectile"),
        with("M7A3MHealinglProjectile", "MP7MHealinglProjectile"),
        with("KrissMHealingProjectile", "MP7MHealinglProjectile"),
        // The husk gun's fireball: weak, normal and strong by how long it was charged.
        with("HuskGunProjectile", "LAWProj", drawn(1.5f, shell(2300, 250, 150, 50, "DamTypeBurned", "HuskGun_Fire"))),
        with("HuskGunProjectile_Weak", "HuskGunProjectile"),
        with("HuskGunProjectile_Strong", "HuskGunProjectile"),
        with("PipeBombProjectile", "Engine.Projectile", drawn(2.0f, [](t::PropertyWriter& p, t::PackageWriter& w) {
                 // Unlike the shells above, this one names no ImpactDamage and no ArmDistSquared;
                 // arming goes by a countdown, and detection has its own radius, smaller than the
                 // blast's: 150 against 350.
                 p.add_float("Speed", 200)
                     .add_float("Damage", 1500)
                     .add_float("DamageRadius", 350)
                     .add_float("ArmingCountDown", 1.0f)
                     .add_float("DetectionRadius", 150)
                     .add_float("CountDown", 5)
                     .add_float("ThreatThreshhold", 1.0f)
                     .add_object("MyDamageType", cls(w, "DamTypePipeBomb"))
                     .add_object("BeepSound", sound(w, "PipeBomb_Beep"))
                     .add_object("ExplosionSound", sound(w, "M79_Explode"));
             })),
        // Flames fly as burning pellets of the flamethrower.
        with("FlameTendril", "ShotgunBullet", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // Speed and life together set the reach of the flame: 1400 * 2 = 2800 units. Raising
            // either one lengthens it.
            p.add_float("Speed", 1400)
                .add_float("TossZ", 0)
                .add_float("Damage", 14)
                .add_float("DamageRadius", 120)
                .add_float("LifeSpan", 2)
                .add_object("MyDamageType", cls(w, "DamTypeBurned"));
        }),
        // The boomstick's shot glances off the first wall and is spent soon after.
        with("BoomStickBullet", "ShotgunBullet", [](t::PropertyWriter& p, t::PackageWriter&) {
            // Speed is not given and so comes from ShotgunBullet. The short life is what ends a
            // pellet soon after its one bounce.
            p.add_float("Damage", 35).add_float("MaxPenetrations", 2).add_int("Bounces", 1).add_float("LifeSpan", 0.6f);
        }),
        // A bolt sticks where it strikes the level, for as long as it lives.
        with("CrossbowArrow", "Engine.Projectile", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // The multiplier 4 stands here and again in DamTypeCrossbowHeadShot, so a change
            // belongs in both; with 300 damage it makes 1200 for a head shot.
            p.add_float("Speed", 12000)
                .add_float("Damage", 300)
                .add_float("MaxPenetrations", 3)
                .add_float("HeadShotDamageMult", 4)
                .add_float("LifeSpan", 30)
                .add_object("MyDamageType", cls(w, "DamTypeCrossbow"))
                .add_object("DamageTypeHeadShot", cls(w, "DamTypeCrossbowHeadShot"));
        }),
        with("M99Bullet", "Engine.Projectile", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // No multiplier is written on the bullet itself; the 2.25 sits only in
            // DamTypeM99HeadShot, which makes 675 into 1518.75.
            p.add_float("Speed", 20000)
                .add_float("Damage", 675)
                .add_float("MaxPenetrations", 5)
                .add_float("LifeSpan", 3)
                .add_object("MyDamageType", cls(w, "DamTypeM99"))
                .add_object("DamageTypeHeadShot", cls(w, "DamTypeM99HeadShot"));
        }),
    };
}

namespace {

// A fire mode that launches `projectile`, taking its rounds from `ammo_class`.
Write launches(const char* projectile, const char* ammo_class, float fire_rate, const char* fire_sound,
               Write more = {}, const char* anim = "Fire")
{
    // Writes what the launching modes have in common and then `more`. Because `more` comes last, a
    // mode can give a property a second time and have its own value follow the common one, as
    // BoomStickFire does with KickMomentum. The animation is the last parameter, so a mode that
    // changes it, such as the pipe bomb's "Toss", also has to pass a `more`.
    return [=](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_object("ProjectileClass", cls(w, projectile))
            .add_object("AmmoClass", cls(w, ammo_class))
            .add_float("FireRate", fire_rate)
            .add_name("FireAnim", anim)
            .add_object("FireSound", sound(w, fire_sound))
            .add_vector("KickMomentum", -20, 0, 5);
        if (more)
            more(p, w);
    };
}

// A hitscan fire mode.
Write hits(float damage_min, float damage_max, float fire_rate, float spread, const char* ammo_class,
           const char* damage_type, const char* fire_sound)
{
    // No projectile class is set, as damage is dealt along the shot's line; the damage type is
    // therefore named here and not on a projectile. FireRate is the time between shots, so a
    // smaller number fires faster: 0.109 seconds for the AK47 is about 550 rounds a minute, and
    // 0.063 for the MP7M about 950.
    return [=](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_float("DamageMin", damage_min)
            .add_float("DamageMax", damage_max)
            .add_float("FireRate", fire_rate)
            .add_float("Spread", spread)
            .add_float("maxVerticalRecoilAngle", 200)
            .add_name("FireAnim", "Fire")
            .add_name("ShellEjectBoneName", "Shell")
            .add_object("DamageType", cls(w, damage_type))
            .add_object("AmmoClass", cls(w, ammo_class))
            .add_object("FireSound", sound(w, fire_sound));
    };
}

std::vector<t::ScriptPackageClass> family_fire_classes()
{
    // The parent decides the kind of mode: BHFire and BHHighROFFire go with hits(), BHShotgunFire
    // with projectiles, even where only a single one is launched.
    return {
        // The two pistols fire in turn, right then left.
        with("DualiesFire", "BHFire", both(hits(25, 35, 0.1f, 0.015f, "DualiesAmmo", "DamTypeDualies", "Single_Fire"),
                                           [](t::PropertyWriter& p, t::PackageWriter&) {
                                               // hits() has already named the first pistol's
                                               // animation and shell bone; these two are the second
                                               // pistol's.
                                               p.add_name("FireAnim2", "FireLeft").add_name("ShellEject2BoneName",
                                                                                            "Shell");
                                           })),
        // One barrel, or both at once.
        with("BoomStickAltFire", "BHShotgunFire",
             launches("BoomStickBullet", "DBShotgunAmmo", 0.3f, "BoomStick_Fire",
                      [](t::PropertyWriter& p, t::PackageWriter&) {
                          // Despite its name this is the boomstick's first fire mode:
                          // family_weapon_classes() passes it ahead of BoomStickFire. It sets no
                          // AmmoPerFire, so that number is inherited.
                          p.add_int("ProjPerFire", 10).add_float("Spread", 3000).add_byte("SpreadStyle", 1);
                      })),
        with("BoomStickFire", "BHShotgunFire",
             launches("BoomStickBullet", "DBShotgunAmmo", 0.3f, "BoomStick_Fire",
                      [](t::PropertyWriter& p, t::PackageWriter&) {
                          // ProjPerFire is the same 10 as for the single barrel; what differs is
                          // the two rounds taken and the kick. KickMomentum is written after the
                          // one from launches(), so a reader that applies properties in order ends
                          // with -150 and not -20.
                          p.add_int("ProjPerFire", 10)
                              .add_int("AmmoPerFire", 2)
                              .add_float("Spread", 3000)
                              .add_byte("SpreadStyle", 1)
                              .add_vector("KickMomentum", -150, 0, 30);
                      })),
        with("DeagleFire", "BHFire", hits(70, 80, 0.25f, 0.01f, "DeagleAmmo", "DamTypeDualies", "Single_Fire")),
        with("DualDeagleFire", "BHFire", hits(70, 80, 0.15f, 0.015f, "DualDeagleAmmo", "DamTypeDualies", "Single_Fire")),
        with("AA12Fire", "BHShotgunFire",
             launches("ShotgunBullet", "AA12Ammo", 0.2f, "Shotgun_Fire", [](t::PropertyWriter& p, t::PackageWriter&) {
                 // Seven pellets a shot spread over 1125, far tighter than the boomstick's 3000.
                 p.add_int("ProjPerFire", 7).add_float("Spread", 1125).add_byte("SpreadStyle", 1);
             })),
        with("AK47Fire", "BHHighROFFire", hits(40, 45, 0.109f, 0.012f, "AK47Ammo", "DamTypeAK47", "AK47_Fire")),
        with("M79Fire", "BHShotgunFire", launches("M79GrenadeProjectile", "M79Ammo", 0.5f, "M79_Fire")),
        with("PipeBombFire", "BHShotgunFire",
             launches("PipeBombProjectile", "PipeBombAmmo", 1.5f, "PipeBomb_Beep",
                      [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("ProjectileSpawnDelay", 0.5f); },
                      "Toss")),
        // Held, the husk gun charges; let go, it fires a fireball as strong as the charge.
        with("HuskGunFire", "BHShotgunFire",
             launches("HuskGunProjectile", "HuskGunAmmo", 0.75f, "HuskGun_Fire",
                      [](t::PropertyWriter& p, t::PackageWriter& w) {
                          // launches() names the normal fireball, and these add the two for a
                          // short and a full charge. Both derive from HuskGunProjectile without
                          // values of their own, so the three start from equal numbers and differ
                          // only by class.
                          p.add_object("WeakProjectileClass", cls(w, "HuskGunProjectile_Weak"))
                              .add_object("StrongProjectileClass", cls(w, "HuskGunProjectile_Strong"))
                              .add_float("MaxChargeTime", 3.0f)
                              .add_object("ChargeEmitterClass", effect_class(w, "QVEffects", "ChargeUp1stHusk"))
                              .add_object("FlashEmitterClass", effect_class(w, "QVEffects", "MuzzleFlash1stHusk"))
                              .add_object("AmbientChargeUpSound", sound(w, "HuskGun_Charge"));
                      })),
        with("FlameBurstFire", "BHShotgunFire",
             launches("FlameTendril", "FlameAmmo", 0.07f, "Flame_Fire", [](t::PropertyWriter& p, t::PackageWriter& w) {
                 // The flame sound is given twice, by launches() as the shot's sound and here as
                 // the ambient one. At 0.07 seconds a shot, the looping animation covers what
                 // single ones could not.
                 p.add_name("FireLoopAnim", "FireLoop")
                     .add_name("FireEndAnim", "Idle")
                     .add_object("AmbientFireSound", sound(w, "Flame_Fire"));
             })),
        with("MP7MFire", "BHHighROFFire", hits(22, 25, 0.063f, 0.012f, "MP7MAmmo", "DamTypeMP7M", "MP7M_Fire")),
        // The medic gun's darts cost a tenth of its charge.
        with("MP7MAltFire", "BHShotgunFire",
             [](t::PropertyWriter& p, t::PackageWriter& w) {
                 // Written out instead of using launches(), because that would also set an
                 // AmmoClass and a KickMomentum, and the dart mode names neither. Its 50 a shot is
                 // a tenth of a charge of 500.
                 p.add_object("ProjectileClass", cls(w, "MP7MHealinglProjectile"))
                     .add_int("AmmoPerFire", 50)
                     .add_float("FireRate", 0.5f)
                     .add_name("FireAnim", "Fire")
                     .add_object("FireSound", sound(w, "MP7M_Dart"));
             }),
        with("CrossbowFire", "BHShotgunFire", launches("CrossbowArrow", "CrossbowAmmo", 0.8f, "Crossbow_Fire")),
        with("ZEDGunFire", "BHShotgunFire", launches("ZEDGunProjectile", "ZEDGunAmmo", 0.15f, "ZEDGun_Fire")),
        // Held, the zed gun's beam zaps what it strikes, the more the longer it is held.
        with("ZEDGunAltFire", "Engine.WeaponFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // Derives from the engine's plain fire mode and names no projectile, since the beam is
            // traced up to 2500 units. It draws on the same ammo class as the bolts, so both modes
            // empty one supply.
            p.add_float("TraceRange", 2500)
                .add_float("MaxZedSphereChargeTime", 3.0f)
                .add_float("FireRate", 0.1f)
                .add_object("AmmoClass", cls(w, "ZEDGunAmmo"))
                .add_object("ChargeEmitterClass", effect_class(w, "QVEffects", "ChargeUp1stZEDGun"))
                .add_object("AmbientFireSound", sound(w, "ZEDGun_Beam"));
        }),
        with("M99Fire", "BHShotgunFire", launches("M99Bullet", "M99Ammo", 0.8f, "M99_Fire")),
    };
}

// A magazine of `capacity` rounds that takes `reload` seconds to fill.
Write magazine(std::int32_t capacity, float reload, Write more = {})
{
    // Capacity and reload time go first, then whatever else the weapon needs, so a family's whole
    // set of extras can hang on its magazine.
    return [=](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_int("MagCapacity", capacity).add_float("ReloadRate", reload);
        if (more)
            more(p, w);
    };
}

// A scope whose lens is the mesh's fifth skin slot, seen through when aiming.
void scoped(t::PropertyWriter& p)
{
    // The lens shows 12 degrees while the view around it narrows to 40, so the picture in the lens
    // appears magnified. The property names are matched as spelled, "lenseMaterialID" included,
    // and must not be tidied.
    p.add_bool("bHasScope", true)
        .add_int("lenseMaterialID", 4)
        .add_float("scopePortalFOV", 12)
        .add_bool("bHasAimingMode", true)
        .add_float("PlayerIronSightFOV", 40)
        .add_name("IdleAimAnim", "Idle");
}

// A family's weapon comes before the base loadout's in its slot, so its slot key picks it first.
t::ScriptPackageClass weapon(const char* name, const char* super, const char* mesh, const char* fire0,
                             const char* fire1, const char* item, std::int32_t group, Write more)
{
    // The mesh name is used twice, for the model and to find the weight. The priority is written
    // after `more`, so it holds for every family weapon, whatever the family adds. `fire1` is null
    // for a weapon with a single fire mode.
    return with(name, super,
                weapon_base(mesh, fire0, fire1, item, group, weight_of(mesh), both(more, [](t::PropertyWriter& p,
                                                                                          t::PackageWriter&) {
                                p.add_int("Priority", 5);
                            })));
}

std::vector<t::ScriptPackageClass> family_weapon_classes()
{
    // Slots are shared: the two handguns and their pairs sit in 2, the long guns in 3 and 4. A
    // pair holds twice what the single weapon does, as with 8 rounds for the Deagle and 16 for
    // DualDeagle. The boomstick's reload appears as both ReloadRate and ReloadCountDown, 2.5
    // seconds each, and the two should move together.
    return {
        weapon("Dualies", "BHWeapon", "Dualies", "DualiesFire", nullptr, "Dual 9mms", 2,
               magazine(30, 3.5f, [](t::PropertyWriter& p, t::PackageWriter&) {
                   // "Tip2" is the bone for the second pistol's flash, beside the second animation
                   // that DualiesFire names.
                   p.add_bool("bModeZeroCanDryFire", true).add_name("altFlashBoneName", "Tip2");
               })),
        weapon("BoomStick", "BHWeapon", "BoomStick", "BoomStickAltFire", "BoomStickFire", "Hunting Shotgun", 3,
               magazine(2, 2.5f, [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("ReloadCountDown", 2.5f); })),
        // Its alternate fire switches between fully and semi-automatic.
        weapon("AK47AssaultRifle", "BHWeapon", "AK47", "AK47Fire", nullptr, "AK47", 3,
               magazine(30, 3.0f, [](t::PropertyWriter& p, t::PackageWriter& w) {
                   // The weapon has no second fire class, so the switch between modes needs
                   // nothing here but its sound.
                   p.add_bool("bHasAimingMode", true).add_name("IdleAimAnim", "Idle").add_object(
                       "ToggleSound", sound(w, "Weapon_Select"));
               })),
        weapon("M79GrenadeLauncher", "BHWeapon", "M79", "M79Fire", nullptr, "M79 Grenade Launcher", 4,
               magazine(1, 1.5f)),
        weapon("PipeBombExplosive", "BHWeapon", "PipeBomb", "PipeBombFire", nullptr, "Pipe Bomb", 4,
               magazine(1, 1.0f)),
        weapon("HuskGun", "BHWeapon", "HuskGun", "HuskGunFire", nullptr, "Husk Fireball Launcher", 4,
               magazine(1, 1.0f)),
        weapon("FlameThrower", "BHWeapon", "FlameThrower", "FlameBurstFire", nullptr, "Flamethrower", 4,
               magazine(100, 3.0f)),
        weapon("MP7MMedicGun", "BHMedicGun", "MP7M", "MP7MFire", "MP7MAltFire", "MP7M Medic Gun", 3,
               magazine(20, 3.0f, [](t::PropertyWriter& p, t::PackageWriter&) {
                   // The heal amount repeats the 20 of MP7MHealinglProjectile; keep the gun and
                   // its dart equal.
                   p.add_float("HealBoostAmount", 20).add_float("AmmoRegenRate", 0.3f);
               })),
        weapon("Crossbow", "BHWeapon", "Crossbow", "CrossbowFire", nullptr, "Crossbow", 4,
               magazine(1, 1.0f, [](t::PropertyWriter& p, t::PackageWriter&) { scoped(p); })),
        weapon("ZEDGun", "BHWeapon", "ZEDGun", "ZEDGunFire", "ZEDGunAltFire", "Zed Eradication Device", 4,
               magazine(100, 3.0f)),
        weapon("M99SniperRifle", "BHWeapon", "M99", "M99Fire", nullptr, "M99 AMR", 4,
               magazine(1, 1.5f, [](t::PropertyWriter& p, t::PackageWriter&) { scoped(p); })),
        weapon("Deagle", "BHWeapon", "Deagle", "DeagleFire", nullptr, "Handcannon", 2, magazine(8, 2.2f)),
        weapon("DualDeagle", "BHWeapon", "DualDeagle", "DualDeagleFire", nullptr, "Dual Handcannons", 2,
               magazine(16, 3.5f)),
        weapon("AA12AutoShotgun", "BHWeapon", "AA12", "AA12Fire", nullptr, "AA12 Auto Shotgun", 3, magazine(20, 3.0f)),
    };
}

} // namespace

// Joins markers, ammo, fire modes and weapons in that order, so classes come ahead of those that
// name them.
std::vector<t::ScriptPackageClass> weapon_family_classes()
{
    std::vector<t::ScriptPackageClass> classes = marker_classes();
    // The braces hold function pointers, called one by one. Each returned vector lives until its
    // inner loop ends, so its elements can be moved out instead of copied.
    for (auto* more : {&family_ammo_classes, &family_fire_classes, &family_weapon_classes})
        for (t::ScriptPackageClass& c : (*more)())
            classes.push_back(std::move(c));
    return classes;
}

std::vector<const char*> weapon_family_sounds()
{
    // The list holds the sounds that the families bring along. Single_Fire, Shotgun_Fire and
    // Weapon_Select are used above as well but are not part of it. A new name passed to sound() in
    // these tables belongs here too, unless the base kit already has it.
    return {"BoomStick_Fire", "AK47_Fire",  "M79_Fire",      "M79_Explode", "PipeBomb_Beep", "HuskGun_Fire",
            "HuskGun_Charge", "Flame_Fire", "MP7M_Fire",     "MP7M_Dart",   "Crossbow_Fire", "ZEDGun_Fire",
            "ZEDGun_Beam",    "M99_Fire"};
}

namespace {

// A reticle: a thin dark cross with a ring of dots, clear elsewhere.
Texel reticle_texel(std::uint32_t x, std::uint32_t y, bool dots)
{
    // The middle of the 64 by 64 picture is pixel 32, so the offsets run from -32 to 31.
    const int dx = static_cast<int>(x) - 32, dy = static_cast<int>(y) - 32;
    // For whole numbers abs(dx) < 1 means dx is 0, which makes each line one pixel wide. The sum
    // has to exceed 2, so the middle and two pixels along each arm stay clear: (34, 32) is empty
    // and (35, 32) is dark.
    const bool cross = (std::abs(dx) < 1 || std::abs(dy) < 1) && std::abs(dx) + std::abs(dy) > 2;
    const bool dot = dots && (std::abs(dx) < 1 || std::abs(dy) < 1) && std::abs(dx) % 8 == 0 && std::abs(dy) % 8 == 0 &&
                     std::abs(dx) + std::abs(dy) > 0;
    return cross || dot ? Texel{10, 10, 10, 255} : Texel{0, 0, 0, 0};
}

} // namespace

// Works on the caller's package and leaves building it to the caller, unlike write_scope_files(),
// which makes and installs a package of its own.
void add_crossbow_reticle(t::PackageWriter& writer)
{
    // The group is exported first because the texture needs its reference as outer object, which
    // places it at Xbow.CommandoCross.
    const std::int32_t group = writer.add_export({.class_ref = writer.import_class("Core", "Package"), .name = "Xbow"});
    add_sized_texture(writer, "CommandoCross", 64, 64,
                      [](std::uint32_t x, std::uint32_t y) { return reticle_texel(x, y, false); }, group);
}

void write_scope_files(t::InstallWriter& install)
{
    t::PackageWriter writer;
    const std::int32_t group = writer.add_export({.class_ref = writer.import_class("Core", "Package"), .name = "Scope"});
    add_sized_texture(writer, "MilDot", 64, 64, [](std::uint32_t x, std::uint32_t y) { return reticle_texel(x, y, true); },
                      group);
    // The file's stem is the package name by which the reticle is found, as Scope.MilDot within
    // it.
    install.package("Textures", "BH_Weapons5_Scopes_Fenn_T.utx", writer.build());
}

} // namespace havenrun::sample
