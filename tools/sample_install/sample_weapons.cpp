/*
 * Builds the weapon side of the sample install: the script classes of the BHMod package, and the
 * mesh, texture and sound packages those classes point at. Classes start as a name, a super and a
 * closure that writes default properties; add_weapon_classes gathers them into one list and hands
 * it over in a single call. The table in sales() drives much of the rest, since trader lists,
 * pickups, attachments, first-person meshes and trader pictures are loops over its rows.
 * write_weapon_files stands apart and turns the package builders into files. Classes and files
 * meet through names alone, so a mesh, sound or package renamed on one side must be renamed on the
 * other.
 */
#include "sample_weapons.hpp"

#include "sample_hud.hpp"
#include "sample_weapon_families.hpp"
#include "sample_weapon_kit.hpp"
#include "sample_weapon_shapes.hpp"

#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <functional>
#include <string>
#include <utility>

namespace havenrun::sample {

namespace {

// The package names for meshes and sounds serve twice: as the package of the imports that the
// class defaults make, and as the file stem in write_weapon_files. Using the constant in both
// places keeps reference and file in step.
constexpr const char* MESHES = "BHWeaponMeshes";
// The welder has a mesh of its own: its back side is the screen, on skin slot 3.
// The torch's shine is a small mesh of its own package.
constexpr const char* WELDER_MESHES = "BHWelderMeshes";
constexpr const char* SOUNDS = "BH_WeaponSnd";
// The static meshes the level's pickups are drawn with (sample_install.cpp writes them).
constexpr const char* PICKUP_MESHES = "SampleMeshes";

} // namespace

namespace weapon_kit {

// Reaches an object that sits directly in its package, such as BH_WeaponSnd.Knife_Swing. An object
// inside a group needs one more link in the chain, as trader_picture_import builds it.
std::int32_t import_in(t::PackageWriter& w, const char* package, const char* class_name, const char* name)
{
    // The package goes in first because its index is the outer of the object's import; the 0 marks
    // the package itself as having no outer.
    const std::int32_t outer = w.add_import({"Core", "Package", 0, package});
    return w.add_import({"Engine", class_name, outer, name});
}

// The name is not checked here. A sound used through this call needs a tone of the same name from
// weapon_tones(), which is what fills the SOUNDS package.
std::int32_t sound(t::PackageWriter& w, const char* name)
{
    return import_in(w, SOUNDS, "Sound", name);
}

std::int32_t cls(t::PackageWriter& w, const char* name)
{
    return t::class_ref(w, name);
}

// A super with a dot names a class of another package ("Engine.Weapon"); the bare ones in these
// lists, such as "BHWeapon" or "KnifeFire", are classes of the package being built.
t::ScriptPackageClass with(const char* name, const char* super, Write write)
{
    return {name, super, std::move(write)};
}

// A pickup amount of 0 means that no box refills this ammunition: both pickup properties stay
// unwritten and keep what the super gives. WelderAmmo (300, 300, 0) thus writes just its initial
// and maximum amounts.
t::ScriptPackageClass ammo(const char* name, std::int32_t initial, std::int32_t max, std::int32_t pickup)
{
    // The closure runs after this function has returned, so it copies the numbers; capturing them
    // by reference would leave it reading dead parameters.
    return with(name, "BHAmmunition", [=](t::PropertyWriter& p, t::PackageWriter&) {
        p.add_int("InitialAmount", initial).add_int("MaxAmmo", max);
        if (pickup > 0)
            p.add_bool("bAcceptsAmmoPickups", true).add_int("AmmoPickupAmount", pickup);
    });
}

// The values every weapon of the sample shares: its mesh, fire classes, pickup and attachment.
Write weapon_base(const char* mesh, const char* fire0, const char* fire1, const char* item, std::int32_t group,
                  float weight, Write more)
{
    // The copy holds the pointers, not the text behind them, so the strings handed in must outlive
    // the writing of the package. String literals do; the c_str() of a local string would not.
    return [=](t::PropertyWriter& p, t::PackageWriter& w) {
        // A std::string is needed both to join the suffixes and to compare text: mesh is a plain
        // pointer, and == on it would compare addresses.
        const std::string base = std::string(mesh);
        // The mesh name decides three references at once. "Single" leads to BHWeaponMeshes.Single,
        // SinglePickup and SingleAttachment, and the latter two classes exist because "Single" has
        // a row in sales(). "Welder" alone goes to the other mesh package.
        p.add_object("Mesh", import_in(w, base == "Welder" ? WELDER_MESHES : MESHES, "SkeletalMesh", mesh))
            .add_string("ItemName", item)
            .add_int("InventoryGroup", group)
            .add_float("Weight", weight)
            .add_object("PickupClass", cls(w, (base + "Pickup").c_str()))
            .add_object("AttachmentClass", cls(w, (base + "Attachment").c_str()))
            .add_object("SelectSound", sound(w, "Weapon_Select"))
            .add_vector("PlayerViewOffset", WEAPON_VIEW_OFFSET[0], WEAPON_VIEW_OFFSET[1], WEAPON_VIEW_OFFSET[2])
            .add_float("DisplayFOV", 70)
            .add_name("FlashBoneName", "Tip")
            .add_object("HudImage", import_in(w, HUD_PACKAGE, "Texture", WEAPON_ICON))
            .add_object("SelectedHudImage", import_in(w, HUD_PACKAGE, "Texture", WEAPON_ICON_SELECTED));
        // The last argument is the element of the FireModeClass array: 0 for the primary fire, 1
        // for the alternate. A null name leaves its element unwritten, as for the pistol, which
        // has no second fire class.
        if (fire0)
            p.add_object("FireModeClass", cls(w, fire0), 0);
        if (fire1)
            p.add_object("FireModeClass", cls(w, fire1), 1);
        // The weapon's own values come after the shared ones; an empty Write means there are none.
        if (more)
            more(p, w);
    };
}

// Columns are mesh, weapon class, sale list, cost, ammo cost, clip size, perk, weight and finish.
// The perk number is the position of the row's list in sale_lists(): MediItemForSale is 0,
// SuppItemForSale 1, up to NeutItemForSale at 7. Weight and clip of the weapons in
// weapon_classes() are repeated there, so change both: the Shotgun has 8 and 8 here, and weight 8
// with MagCapacity 8 there. A new row brings its pickup and attachment classes by itself, but
// needs the weapon class of its second column, a shape for its mesh and a row in SHOP_TEXTS.
const std::vector<Sale>& sales()
{
    // The two heaviest (the scoped rifle and the flamethrower, 23) pass every
    // perk's limit of 15 and fit only a support specialist's, so a perk change drops weapons.
    static const std::vector<Sale> all = {
        {"Knife", "Knife", "BersItemForSale", 150, 0, 0, 4, 0, "Blade"},
        {"Single", "Single", "ShrpItemForSale", 150, 10, 15, 2, 0, "GunSteel"},
        {"Frag", "Frag", "DemoItemForSale", 40, 40, 1, 6, 1, "Olive"},
        {"Syringe", "Syringe", "MediItemForSale", 100, 0, 0, 0, 0, "Glass"},
        {"Welder", "Welder", "SuppItemForSale", 100, 0, 0, 1, 0, "WelderPaint"},
        {"Shotgun", "Shotgun", "SuppItemForSale", 500, 15, 8, 1, 8, "Wood"},
        {"Dualies", "Dualies", "ShrpItemForSale", 150, 20, 30, 2, 4, "GunSteel"},
        {"BoomStick", "BoomStick", "SuppItemForSale", 750, 20, 6, 1, 6, "Wood"},
        {"AK47", "AK47AssaultRifle", "CommItemForSale", 1000, 10, 30, 3, 6, "Wood"},
        {"M79", "M79GrenadeLauncher", "DemoItemForSale", 1250, 10, 1, 6, 4, "Olive"},
        {"PipeBomb", "PipeBombExplosive", "DemoItemForSale", 1500, 750, 1, 6, 1, "GunSteel"},
        {"HuskGun", "HuskGun", "FireItemForSale", 4000, 25, 10, 5, 8, "TankRed"},
        {"FlameThrower", "FlameThrower", "FireItemForSale", 750, 30, 50, 5, 10, "TankRed"},
        {"MP7M", "MP7MMedicGun", "MediItemForSale", 750, 10, 20, 0, 3, "Glass"},
        {"Crossbow", "Crossbow", "ShrpItemForSale", 800, 50, 6, 2, 9, "Wood"},
        {"M99", "M99SniperRifle", "ShrpItemForSale", 3500, 250, 1, 2, 13, "GunSteel"},
        {"ZEDGun", "ZEDGun", "NeutItemForSale", 1500, 30, 100, 7, 9, "ZedGlow"},
        // A pistol pair the trader sells the second of at half price, and a heavy gun.
        {"Deagle", "Deagle", "ShrpItemForSale", 500, 30, 8, 2, 2, "GunSteel"},
        {"DualDeagle", "DualDeagle", "ShrpItemForSale", 1000, 30, 16, 2, 4, "GunSteel"},
        {"AA12", "AA12AutoShotgun", "SuppItemForSale", 4000, 80, 20, 1, 12, "GunSteel"},
    };
    // The table is built on the first call and lives until the program ends, so callers may keep
    // references to its rows.
    return all;
}

// Turns the rows of sales() around, from weapon to list into list to pickups. Within a list,
// pickups keep the order of the table: SuppItemForSale becomes WelderPickup, ShotgunPickup,
// BoomStickPickup, AA12Pickup.
std::vector<std::pair<std::string, std::vector<std::string>>> sale_lists()
{
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    // Each list is created empty up front, which fixes their order and keeps a list in the result
    // even when no row names it.
    for (const char* name : {"MediItemForSale", "SuppItemForSale", "ShrpItemForSale", "CommItemForSale",
                             "BersItemForSale", "FireItemForSale", "DemoItemForSale", "NeutItemForSale"})
        lists.emplace_back(name, std::vector<std::string>{});
    // A list name that matches none of the eight adds nothing and raises no error, so a misspelt
    // name in sales() makes a weapon vanish from the trader.
    const auto add = [&](const std::string& list, const char* mesh) {
        for (auto& [name, pickups] : lists)
            if (name == list)
                pickups.push_back(std::string(mesh) + "Pickup");
    };
    // The pistol's own row puts it in ShrpItemForSale; this extra entry sells it in
    // NeutItemForSale too, ahead of ZEDGunPickup because it is added before the loop.
    add("NeutItemForSale", "Single");
    for (const Sale& sale : sales())
        add(sale.list, sale.mesh);
    return lists;
}

} // namespace weapon_kit

namespace {

using namespace weapon_kit;

// The common supers of the sample's classes, declared without values of their own. They come first
// in the list of add_weapon_classes, and BHWeapon stands before BHMeleeGun, so a super precedes
// its subclasses.
std::vector<t::ScriptPackageClass> family_classes()
{
    return {
        with("BHWeapon", "Engine.Weapon"),
        with("BHMeleeGun", "BHWeapon"),
        with("BHFire", "Engine.InstantFire"),
        with("BHShotgunFire", "Engine.ProjectileFire"),
        with("BHMeleeFire", "Engine.WeaponFire"),
        with("BHAmmunition", "Engine.Ammunition"),
        with("BHWeaponPickup", "Engine.Pickup"),
        with("BHAmmoPickup", "Engine.Pickup"),
        with("ShieldPickup", "Engine.Pickup"),
        with("BHWeaponAttachment", "Engine.WeaponAttachment"),
        with("BHWeaponDamageType", "Engine.WeaponDamageType"),
    };
}

// Fire and projectile classes refer to these by name through cls(). A type without a closure
// differs from BHWeaponDamageType in identity alone, which still lets a hit be told apart by its
// class.
std::vector<t::ScriptPackageClass> damage_classes()
{
    return {
        with("DamTypeKnife", "BHWeaponDamageType", [](t::PropertyWriter& p, t::PackageWriter&) {
            p.add_bool("bIsMeleeDamage", true).add_float("HeadShotDamageMult", 1.1f);
        }),
        with("DamTypeDualies", "BHWeaponDamageType",
             [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("HeadShotDamageMult", 1.1f); }),
        with("DamTypeShotgun", "BHWeaponDamageType"),
        with("DamTypeFrag", "BHWeaponDamageType"),
        with("DamTypeFlameNade", "BHWeaponDamageType",
             [](t::PropertyWriter& p, t::PackageWriter&) { p.add_bool("bDealBurningDamage", true); }),
        with("DamTypeMedicNade", "BHWeaponDamageType"),
    };
}

std::vector<t::ScriptPackageClass> ammo_and_projectile_classes()
{
    // Amounts are rounds, not magazines. With the pistol's magazine of 15, SingleAmmo starts with
    // 120 / 15 = 8 magazines, holds 16 at most and gains 2 from a pickup of 30.
    return {
        ammo("SingleAmmo", 120, 240, 30),
        ammo("FragAmmo", 2, 5, 1),
        ammo("ShotgunAmmo", 48, 80, 8),
        ammo("WelderAmmo", 300, 300, 0),
        with("Nade", "Engine.Projectile", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // These values are also the starting point of FlameNade and MedicNade, which write
            // just what differs; a change here reaches both wherever they do not override it.
            p.add_float("Damage", 300)
                .add_float("DamageRadius", 420)
                .add_float("ExplodeTimer", 2.0f)
                .add_object("MyDamageType", cls(w, "DamTypeFrag"))
                .add_object("ExplosionSound", sound(w, "Nade_Explode"))
                .add_object("StaticMesh", import_in(w, "SampleMeshes", "StaticMesh", "Casing"));
        }),
        with("FlameNade", "Nade", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // Timer, explosion sound and mesh are inherited from Nade, so this grenade also goes
            // off after 2 seconds, with less damage and a radius of 350 in place of 420.
            p.add_float("Damage", 80).add_float("DamageRadius", 350).add_object("MyDamageType",
                                                                                cls(w, "DamTypeFlameNade"));
        }),
        with("MedicNade", "Nade", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // No DamageRadius is written, so the 420 of Nade stays in force here, unlike in
            // FlameNade.
            p.add_float("Damage", 50)
                .add_object("MyDamageType", cls(w, "DamTypeMedicNade"))
                .add_float("HealBoostAmount", 10)
                .add_int("MaxHeals", 8)
                .add_float("HealInterval", 1.0f);
        }),
        with("ShotgunBullet", "Engine.Projectile", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // Damage is for a single pellet; ShotgunFire decides how many leave the barrel at
            // once.
            p.add_float("Speed", 3500)
                .add_float("Damage", 35)
                .add_float("MaxPenetrations", 3)
                .add_float("PenDamageReduction", 0.5f)
                .add_object("MyDamageType", cls(w, "DamTypeShotgun"));
        }),
    };
}

// An alternate fire derives from its primary and writes just the differences, so it must follow
// the primary in the list, and a change to the primary's range, sound or damage type carries over
// to it.
std::vector<t::ScriptPackageClass> fire_classes()
{
    return {
        with("KnifeFire", "BHMeleeFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // hitDamageClass is an object property while MeleeHitSounds is an array, so the latter
            // takes an element count, 1, along with its encoded references. Adding a sound means
            // raising the count too.
            p.add_int("MeleeDamage", 19)
                .add_float("weaponRange", 70)
                .add_float("DamagedelayMin", 0.3f)
                .add_float("FireRate", 0.67f)
                .add_name("FireAnim", "Fire")
                .add_object("hitDamageClass", cls(w, "DamTypeKnife"))
                .add_array("MeleeHitSounds", 1, t::ref_elements({sound(w, "Knife_HitFlesh")}))
                .add_object("FireSound", sound(w, "Knife_Swing"));
        }),
        with("KnifeFireB", "KnifeFire", [](t::PropertyWriter& p, t::PackageWriter&) {
            // The heavy stab hits harder but slower: 30 damage every 1.1 seconds is about 27 a
            // second, against about 28 for the 19 every 0.67 seconds of KnifeFire. Range, sounds
            // and damage type are inherited.
            p.add_int("MeleeDamage", 30).add_float("FireRate", 1.1f).add_float("DamagedelayMin", 0.6f);
        }),
        with("SingleFire", "BHFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // The pistol shares DamTypeDualies, so a change to that type's head shot multiplier of
            // 1.1 affects it as well. "Shell" must be a bone and "Fire" a sequence of the
            // first-person mesh.
            p.add_float("DamageMin", 25)
                .add_float("DamageMax", 35)
                .add_float("FireRate", 0.175f)
                .add_float("Spread", 0.015f)
                .add_float("maxVerticalRecoilAngle", 300)
                .add_name("FireAnim", "Fire")
                .add_name("ShellEjectBoneName", "Shell")
                .add_object("DamageType", cls(w, "DamTypeDualies"))
                .add_object("AmmoClass", cls(w, "SingleAmmo"))
                .add_object("FireSound", sound(w, "Single_Fire"))
                .add_object("StereoFireSound", sound(w, "Single_FireST"))
                .add_object("NoAmmoSound", sound(w, "Single_DryFire"));
        }),
        with("FragFire", "Engine.WeaponFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // The same "Toss" sequence is named again as TossAnim in the Frag weapon; rename it in
            // both places and in the mesh.
            p.add_object("ProjectileClass", cls(w, "Nade"))
                .add_object("AmmoClass", cls(w, "FragAmmo"))
                .add_float("mHoldSpeedMin", 850)
                .add_float("FireRate", 1.0f)
                .add_name("FireAnim", "Toss");
        }),
        with("SyringeFire", "BHMeleeFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
            p.add_float("AmmoPerFire", 500).add_float("InjectDelay", 0.36f).add_float("FireRate", 2.8f).add_object(
                "FireSound", sound(w, "Syringe_Inject"));
        }),
        with("SyringeAltFire", "SyringeFire", [](t::PropertyWriter& p, t::PackageWriter&) {
            // The delay before the injection drops from 0.36 to 0.1 seconds, while the fire rate
            // of 2.8 and the sound stay those of SyringeFire.
            p.add_float("AmmoPerFire", 500).add_float("InjectDelay", 0.1f);
        }),
        with("WeldFire", "BHMeleeFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // Ammunition is the limit on welding: 300 / 20 gives 15 pulses, and at 0.2 seconds
            // each a full charge lasts 3 seconds, leaving regrowth aside. UnWeldFire takes 15 a
            // pulse, so it gets 20 pulses or 4 seconds.
            p.add_int("AmmoPerFire", 20)
                .add_int("MeleeDamage", 20)
                .add_float("FireRate", 0.2f)
                .add_float("weaponRange", 90)
                .add_object("AmmoClass", cls(w, "WelderAmmo"))
                .add_object("FireSound", sound(w, "Welder_Fire"));
        }),
        with("UnWeldFire", "WeldFire", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("AmmoPerFire", 15); }),
        with("ShotgunFire", "BHShotgunFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
            // Seven pellets of 35 damage make 245 for a shot whose pellets all hit one target.
            // Spread is on another scale than the pistol's 0.015, because this class descends from
            // ProjectileFire and not from InstantFire; values cannot be carried from one to the
            // other.
            p.add_object("ProjectileClass", cls(w, "ShotgunBullet"))
                .add_object("AmmoClass", cls(w, "ShotgunAmmo"))
                .add_int("ProjPerFire", 7)
                .add_float("Spread", 1125)
                .add_byte("SpreadStyle", 1)
                .add_float("FireRate", 0.965f)
                .add_vector("KickMomentum", -85, 0, 15)
                .add_name("FireAnim", "Fire")
                .add_name("ShellEjectBoneName", "Shell")
                .add_object("FireSound", sound(w, "Shotgun_Fire"))
                .add_object("StereoFireSound", sound(w, "Shotgun_FireST"));
        }),
    };
}

// A pickup in the level: a small mesh of the sample's own and a sound.
Write pickup_look(const std::string& mesh, std::int32_t (*sound_of)(t::PackageWriter&), Write more = {})
{
    // The mesh name is copied as a std::string because callers pass temporaries such as
    // "KnifePickupMesh". The sound arrives as a function, not an index, since an index exists only
    // once there is a package writer to import into.
    return [=](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_object("StaticMesh", import_in(w, PICKUP_MESHES, "StaticMesh", mesh.c_str()))
            .add_object("PickupSound", sound_of(w))
            .add_float("CollisionRadius", 20.0f)
            .add_float("CollisionHeight", 8.0f);
        // Runs after the shared look, and is left empty by a pickup such as CashPickup that needs
        // nothing more.
        if (more)
            more(p, w);
    };
}

std::int32_t weapon_pickup_sound(t::PackageWriter& w)
{
    return sound(w, "Weapon_Pickup");
}

// This sound lives in another package than SOUNDS, so sound() cannot reach it.
std::int32_t vest_sound(t::PackageWriter& w)
{
    return import_in(w, "BH_InventorySnd", "Sound", "Vest_Pickup");
}

std::vector<t::ScriptPackageClass> pickup_and_attachment_classes()
{
    // The weapons' pickups come first, then the loose ones that belong to no weapon, then the
    // attachments.
    std::vector<t::ScriptPackageClass> classes = weapon_pickup_classes();
    classes.push_back(with("AmmoBox", "BHAmmoPickup", pickup_look("AmmoCrate", weapon_pickup_sound,
                                                                    [](t::PropertyWriter& p, t::PackageWriter&) {
                                                                        p.add_float("RespawnTime", 30.0f);
                                                                    })));
    classes.push_back(with("CashPickup", "Engine.Pickup", pickup_look("CashWad", weapon_pickup_sound)));
    classes.push_back(with("Vest", "ShieldPickup", pickup_look("VestMesh", vest_sound,
                                                                [](t::PropertyWriter& p, t::PackageWriter&) {
                                                                    p.add_float("ShieldAmount", 50.0f)
                                                                        .add_string("PickupMessage", "You found a vest")
                                                                        .add_float("RespawnTime", 60.0f);
                                                                })));
    // The body runs and stands with each weapon in the sequences the pawn plays.
    const Write body_anims = [](t::PropertyWriter& p, t::PackageWriter&) {
        // The position in the list is the array element: RunF goes to 0, RunB to 1, RunL to 2 and
        // RunR to 3. Reordering the names would make the body run one way with the animation of
        // another.
        std::uint32_t i = 0;
        for (const char* run : {"RunF", "RunB", "RunL", "RunR"})
            p.add_name("MovementAnims", run, i++);
        p.add_name("IdleWeaponAnim", "Idle_Rifle");
    };
    // One attachment for each row, because weapon_base refers to "<mesh>Attachment" by name. They
    // share the same closure and differ just in class name.
    for (const Sale& sale : sales()) {
        const std::string name = std::string(sale.mesh) + "Attachment";
        classes.push_back(with(name.c_str(), "BHWeaponAttachment", body_anims));
    }
    return classes;
}

std::vector<t::ScriptPackageClass> weapon_classes()
{
    return {
        with("Knife", "BHMeleeGun",
             weapon_base("Knife", "KnifeFire", "KnifeFireB", "Knife", 1, 0, [](t::PropertyWriter& p, t::PackageWriter&) {
                 // Neither a magazine nor ammunition is set, as a blade uses none; the weight of 0
                 // lets it be carried without counting against the limit.
                 p.add_bool("bSpeedMeUp", true).add_float("ChopSlowRate", 0.2f).add_bool("bBHNeverThrow", true);
             })),
        with("Single", "BHWeapon",
             weapon_base("Single", "SingleFire", nullptr, "9mm Tactical", 2, 0,
                         [](t::PropertyWriter& p, t::PackageWriter&) {
                             // The magazine of 15 matches the clip size in the pistol's row of
                             // sales(), so one bought clip fills one magazine.
                             p.add_int("MagCapacity", 15)
                                 .add_float("ReloadRate", 2.0f)
                                 // A press on an empty magazine reloads.
                                 .add_bool("bModeZeroCanDryFire", true)
                                 .add_bool("bHasAimingMode", true)
                                 .add_float("ZoomedDisplayFOV", 65)
                                 .add_name("IdleAimAnim", "Idle")
                                 .add_bool("bTorchEnabled", true)
                                 .add_vector("FirstPersonFlashlightOffset", -15, 0, 0)
                                 .add_bool("bBHNeverThrow", true)
                                 // A warm flash lights the muzzle on every shot.
                                 .add_byte("LightType", 1)
                                 .add_byte("LightHue", 30)
                                 .add_byte("LightSaturation", 150)
                                 .add_float("LightBrightness", 180)
                                 .add_float("LightRadius", 6);
                         })),
        with("Frag", "BHWeapon",
             weapon_base("Frag", "FragFire", nullptr, "Frag Grenade", 4, 1, [](t::PropertyWriter& p, t::PackageWriter&) {
                 // The grenade appears at 0.2 seconds, inside the 0.366 seconds the toss takes.
                 // Keep the spawn time the smaller of the two when changing either.
                 p.add_name("TossAnim", "Toss").add_float("TossTime", 0.366f).add_float("TossSpawnTime", 0.2f);
             })),
        with("Syringe", "BHMeleeGun",
             weapon_base("Syringe", "SyringeFire", "SyringeAltFire", "Med-Syringe", 5, 0,
                         [](t::PropertyWriter& p, t::PackageWriter&) {
                             p.add_float("HealBoostAmount", 20).add_float("AmmoRegenRate", 0.3f).add_bool(
                                 "bBHNeverThrow", true);
                         })),
        with("Welder", "BHMeleeGun",
             weapon_base("Welder", "WeldFire", "UnWeldFire", "Welder", 5, 0, [](t::PropertyWriter& p, t::PackageWriter& w) {
                 // The font is imported in two steps, package and then object, with the package's
                 // index as outer. This is why the closure uses its package writer, which the
                 // other weapons here ignore.
                 const std::int32_t fonts = w.add_import({"Core", "Package", 0, "QVFontsTwo"});
                 p.add_float("AmmoRegenRate", 40)
                     .add_bool("bBHNeverThrow", true)
                     .add_color("BackColor", 200, 220, 255, 255)
                     .add_object("NameFont", w.add_import({"Engine", "Font", fonts, "QVArial22DS"}));
             })),
        with("Shotgun", "BHWeapon",
             weapon_base("Shotgun", "ShotgunFire", nullptr, "Shotgun", 3, 8, [](t::PropertyWriter& p, t::PackageWriter&) {
                 // Both 8s have a twin in the Shotgun's row of sales(): the weight given to
                 // weapon_base and this magazine size.
                 p.add_int("MagCapacity", 8)
                     .add_float("ReloadRate", 0.75f)
                     .add_bool("bHoldToReload", true)
                     .add_bool("bTorchEnabled", true)
                     .add_vector("FirstPersonFlashlightOffset", -25, 0, 0);
             })),
    };
}

// Each first-person mesh its own shape with the hands holding it.
ByteVec mesh_package()
{
    // The Welder is left out because weapon_base looks for it in WELDER_MESHES, where
    // welder_mesh_package puts it. The comparison goes through std::string so that it compares
    // text, not addresses.
    std::vector<t::RigidMeshSpec> meshes;
    for (const Sale& sale : sales())
        if (std::string(sale.mesh) != "Welder")
            meshes.push_back(weapon_view_mesh(sale.mesh));
    // "Rifle" has no row in sales(), so the loop does not reach it and it must be added by hand.
    meshes.push_back(weapon_view_mesh("Rifle"));
    return t::rigid_package(meshes);
}

// The shine a lit torch shows on the first-person weapon: a small plate.
ByteVec shine_mesh_package()
{
    // The texture is given by package and name, not embedded, so the plate depends on
    // SampleTextures holding "Metal".
    t::BannerPackageSpec spec;
    spec.mesh = "TacShine";
    spec.animation = "TacShineAnims";
    spec.bones = {"Root", "Shine", "Edge", "Spare"};
    spec.sequences = {"Still"};
    spec.width = 4.0f;
    spec.height = 4.0f;
    spec.texture_package = "SampleTextures";
    spec.texture = "Metal";
    return t::banner_package(spec);
}

// The welder's own mesh carries its screen on skin slot 3.
ByteVec welder_mesh_package()
{
    return t::rigid_package({weapon_view_mesh("Welder")});
}

// The welder screen's background: a scripted texture in the group "Welder"
// naming a dark blue-grey grid.
ByteVec welder_screen_package()
{
    t::PackageWriter writer;
    // The group is itself an export of class Core.Package. It must exist before its members, since
    // its index is their outer; that gives the path BleakhavenWeapons.Welder.WelderScreen.
    const std::int32_t group =
        writer.add_export({.class_ref = writer.import_class("Core", "Package"), .name = "Welder"});
    // Lines fall on pixels 0, 8, 16 and 24 in both directions. As 32 is a multiple of 8, the
    // pattern continues without a seam when the texture is tiled.
    const std::int32_t back = add_sized_texture(writer, "WelderScreenBack", 32, 32, [](std::uint32_t x, std::uint32_t y) {
        const bool line = x % 8 == 0 || y % 8 == 0;
        return Texel{static_cast<std::uint8_t>(line ? 160 : 120), static_cast<std::uint8_t>(line ? 140 : 100),
                     static_cast<std::uint8_t>(line ? 110 : 80), 255};
    }, group);
    // The reticle shares this writer, so it ends up in the same package file as the welder's
    // screen.
    add_crossbow_reticle(writer);
    t::PropertyWriter screen(writer);
    // The screen refers to the background by export index, so the texture has to be added first.
    screen.add_object("Texture", back);
    writer.add_export({.class_ref = writer.import_class("Engine", "ScriptedTexture"), .outer = group,
                       .name = "WelderScreen", .data = screen.bytes()});
    return writer.build();
}

// The names here, with those from weapon_family_sounds(), are what sound() can find in the SOUNDS
// package.
std::vector<std::pair<std::string, ByteVec>> weapon_tones()
{
    std::vector<std::pair<std::string, ByteVec>> sounds;
    // Every sound gets its own pitch, so they can be told apart by ear: 240, 255, about 271 and so
    // on, each 1.0625 times the last. Inserting or moving a name shifts the pitch of all that
    // follow.
    double frequency = 240.0;
    for (const char* name : {"Weapon_Select", "Weapon_Pickup", "Knife_Swing", "Knife_HitFlesh", "Single_Fire",
                             "Single_FireST", "Single_DryFire", "Nade_Explode", "Syringe_Inject", "Welder_Fire",
                             "Shotgun_Fire", "Shotgun_FireST"}) {
        sounds.emplace_back(name, tone_wav(frequency, 11025, 2756, false));
        frequency *= 1.0625;
    }
    // The pitch carries on from where the first list ended, near 497, and now climbs by a smaller
    // step of 1.03125.
    for (const char* name : weapon_family_sounds()) {
        sounds.emplace_back(name, tone_wav(frequency, 11025, 2756, false));
        frequency *= 1.03125;
    }
    return sounds;
}

// The perks' grenade explosions: one plain, one in the group the program names.
ByteVec grenade_sound_package()
{
    t::PackageWriter writer;
    // An outer of 0 puts the sound at the top of the package; otherwise it goes into the group
    // with that index.
    const auto add = [&](const char* name, std::int32_t outer, double frequency) {
        // The file type is a name in this package's own table, so it has to come from the same
        // writer that receives the export.
        const ByteVec body = t::sound_body(
            {.file_type = writer.name("WAV"), .weight = 1.0f, .data = tone_wav(frequency, 11025, 2756, false)});
        // An object's data opens with its property list, and that list is needed even when it is
        // empty; hence the bytes of a fresh PropertyWriter ahead of the sound body.
        writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", "Sound"), .outer = outer,
                                        .name = name, .data = t::concat({t::PropertyWriter(writer).bytes(), body})});
    };
    add("FlameNade_Explode", 0, 150.0);
    // The group is exported while the arguments are evaluated, so its index is ready when add
    // runs. The result is BH_GrenadeSnd.NadeBase.MedicNade_Explode.
    add("MedicNade_Explode", writer.add_export({.class_ref = writer.import_class("Core", "Package"), .name = "NadeBase"}),
        170.0);
    return writer.build();
}

} // namespace

namespace {

// What the trader's page says of a weapon: its names, a line about it and its
// power, range and speed marks (0 to 100).
struct ShopText {
    // The key that ties a row to sales(): it must equal the mesh there, not the weapon class, so
    // "AK47" and not "AK47AssaultRifle".
    const char* mesh;
    const char* name;
    const char* short_name;
    const char* description;
    float power, range, speed;
};

// Order does not matter, as rows are found by key; with two rows of one key the first would win.
constexpr ShopText SHOP_TEXTS[] = {
    {"Knife", "Knife", "Knife", "A short blade for close work.", 15, 5, 90},
    {"Single", "9mm Tactical", "9mm", "The pistol every survivor starts with, a torch under its barrel.", 20, 40, 60},
    {"Frag", "Frag Grenade", "Frag", "Throw it and stand back.", 70, 30, 30},
    {"Syringe", "Med-Syringe", "Syringe", "Heals you, or a friend when you aim at them.", 0, 5, 50},
    {"Welder", "Welder", "Welder", "Seals a door against the zeds, or opens a sealed one.", 0, 5, 40},
    {"Shotgun", "Shotgun", "Shotgun", "Seven pellets a shot: best up close.", 65, 20, 30},
    {"Dualies", "Dual 9mms", "Dual 9mm", "Two pistols, fired in turn.", 30, 40, 80},
    {"BoomStick", "Hunting Shotgun", "Boomstick", "Two barrels, one at a time or both at once.", 85, 15, 20},
    {"AK47", "AK47", "AK47", "A rifle that fires as long as you hold it.", 45, 60, 80},
    {"M79", "M79 Grenade Launcher", "M79", "One grenade at a time, thrown far.", 80, 70, 20},
    {"PipeBomb", "Pipe Bomb", "Pipe Bomb", "Lies where you put it until a zed comes near.", 95, 10, 10},
    {"HuskGun", "Husk Fireball Launcher", "Husk Gun", "Hold to charge a fireball, let go to fire it.", 85, 60, 15},
    {"FlameThrower", "Flamethrower", "Flamer", "Sets everything in front of you alight.", 50, 15, 90},
    {"MP7M", "MP7M Medic Gun", "MP7M", "A small gun that fires healing darts too.", 25, 45, 90},
    {"Crossbow", "Crossbow", "Crossbow", "A bolt through the head, through the scope.", 80, 90, 10},
    {"M99", "M99 AMR", "M99", "The heaviest rifle: one shot, then a long reload.", 100, 100, 5},
    {"ZEDGun", "Zed Eradication Device", "ZED Gun", "A beam that burns through a crowd.", 60, 50, 70},
    {"Deagle", "Handcannon", "Handcannon", "A heavy pistol that hits hard.", 55, 50, 40},
    {"DualDeagle", "Dual Handcannons", "Dual HCs", "Two handcannons; half price with one in hand.", 60, 50, 50},
    {"AA12", "AA12 Auto Shotgun", "AA12", "A shotgun that empties its drum in seconds.", 75, 20, 85},
};

// Gives null for a mesh without a row, which callers must test. A pointer it does return stays
// valid for the whole run, since the table is a constant with static storage.
const ShopText* shop_text(std::string_view mesh)
{
    for (const ShopText& text : SHOP_TEXTS)
        if (mesh == text.mesh)
            return &text;
    return nullptr;
}

// The path as text, for callers that need the name and have no package writer.
// trader_picture_import spells the same path as imports, so the two must change together.
std::string trader_picture(std::string_view mesh)
{
    return "BleakhavenHUD.Trader_Weapon_Images.Trader_" + std::string(mesh);
}

// The picture as an import: BleakhavenHUD.Trader_Weapon_Images.Trader_<mesh>.
std::int32_t trader_picture_import(t::PackageWriter& w, std::string_view mesh)
{
    // Package, group and texture are linked in that order, each taking the index of the one before
    // as its outer.
    const std::int32_t hud = w.add_import({"Core", "Package", 0, "BleakhavenHUD"});
    const std::int32_t group = w.add_import({"Core", "Package", hud, "Trader_Weapon_Images"});
    return w.add_import({"Engine", "Texture", group, "Trader_" + std::string(mesh)});
}

} // namespace

// Uses the same test for a shop text as the pickups do, so a path is listed exactly when a pickup
// imports that picture.
std::vector<std::string> weapon_kit::trader_pictures()
{
    std::vector<std::string> paths;
    for (const Sale& sale : sales())
        if (shop_text(sale.mesh))
            paths.push_back(trader_picture(sale.mesh));
    return paths;
}

// Each weapon's pickup: its own shape in the level, what it gives, the trader's
// price and what the trader's page says of it.
std::vector<t::ScriptPackageClass> weapon_kit::weapon_pickup_classes()
{
    std::vector<t::ScriptPackageClass> classes;
    for (const Sale& sale : sales()) {
        // Named after the mesh because weapon_base and sale_lists() both build "<mesh>Pickup" and
        // expect to find this class.
        const std::string name = std::string(sale.mesh) + "Pickup";
        const ShopText* text = shop_text(sale.mesh);
        // The closure outlives this loop, so it holds its own copy of the row; the text pointer
        // can be kept as it is because SHOP_TEXTS is static.
        classes.push_back(with(name.c_str(), "BHWeaponPickup",
                               pickup_look(std::string(sale.mesh) + "PickupMesh", weapon_pickup_sound,
                                           [sale, text](t::PropertyWriter& p, t::PackageWriter& w) {
                                               // What the pickup hands over is the weapon class,
                                               // which may differ from the mesh name: AK47Pickup
                                               // gives an AK47AssaultRifle.
                                               p.add_object("InventoryType", cls(w, sale.weapon))
                                                   .add_int("Cost", sale.cost)
                                                   .add_int("AmmoCost", sale.ammo_cost)
                                                   .add_int("BuyClipSize", sale.clip)
                                                   .add_float("Weight", sale.weight)
                                                   .add_byte("CorrespondingPerkIndex", sale.perk);
                                               // Without a shop text the pickup still has its
                                               // price, weight and perk, but no names, marks or
                                               // trader picture.
                                               if (text)
                                                   p.add_string("ItemName", text->name)
                                                       .add_string("ItemShortName", text->short_name)
                                                       .add_string("Description", text->description)
                                                       .add_float("PowerValue", text->power)
                                                       .add_float("RangeValue", text->range)
                                                       .add_float("SpeedValue", text->speed)
                                                       .add_object("TraderInfoTexture",
                                                                   trader_picture_import(w, sale.mesh));
                                           })));
    }
    return classes;
}

// Appends the engine classes that the weapon classes descend from, such as the Weapon behind
// "Engine.Weapon". Supers stand before their subclasses, and an empty super means none is named.
// Actor and Pickup are not added here, though the former is a super in this list and the latter in
// family_classes().
void add_weapon_engine_classes(std::vector<t::ScriptClass>& classes)
{
    const auto none = [](t::PropertyWriter&, t::PackageWriter&) {};
    for (const auto& [name, super] : std::vector<std::pair<const char*, const char*>>{
             {"Inventory", "Actor"},
             {"Weapon", "Inventory"},
             {"Ammunition", "Inventory"},
             {"WeaponFire", ""},
             {"InstantFire", "WeaponFire"},
             {"ProjectileFire", "WeaponFire"},
             {"Projectile", "Actor"},
             {"DamageType", ""},
             {"WeaponDamageType", "DamageType"},
             {"WeaponAttachment", "Actor"},
         })
        classes.push_back({name, super, none});
}

void add_weapon_classes(t::PackageWriter& writer, std::string_view package)
{
    // Other packages pass through untouched, so the call is harmless for a package that holds no
    // weapons.
    if (package != "BHMod")
        return;
    std::vector<t::ScriptPackageClass> classes = family_classes();
    // The functions return fresh vectors that live until their inner loop ends, so moving the
    // classes out of them costs nothing. A new group of classes has to be added to this list to
    // reach the package.
    for (auto* more : {&damage_classes, &ammo_and_projectile_classes, &player_projectile_classes, &fire_classes,
                       &weapon_family_classes, &pickup_and_attachment_classes, &weapon_classes})
        for (t::ScriptPackageClass& cls : (*more)())
            classes.push_back(std::move(cls));
    // The functions above take no writer, so no property has been written before this point; the
    // whole list is complete when the closures first get one.
    t::add_script_classes(writer, classes);
}

// The file stem is the package name that imports use, so "BH_WeaponSnd.uax" answers to imports
// from BH_WeaponSnd. The level's pickup meshes and the HUD icons that the classes refer to are not
// among the packages listed here.
void write_weapon_files(t::InstallWriter& install)
{
    install.package("Animations", std::string(MESHES) + ".ukx", mesh_package());
    install.package("Animations", std::string(WELDER_MESHES) + ".ukx", welder_mesh_package());
    install.package("Animations", "BHWeaponModels.ukx", shine_mesh_package());
    install.package("Textures", std::string(WEAPON_SKINS) + ".utx", weapon_skin_package());
    install.package("Textures", "BleakhavenWeapons.utx", welder_screen_package());
    install.package("Sounds", std::string(SOUNDS) + ".uax", sound_package_of(weapon_tones()));
    install.package("Sounds", "BH_GrenadeSnd.uax", grenade_sound_package());
    // The pipe bomb's throw sounds as the program names it.
    install.package("Sounds", "BH_AxeSnd.uax", sound_package_of({{"Axe_Fire", tone_wav(300.0, 11025, 2756, false)}}));
    write_scope_files(install);
}

} // namespace havenrun::sample
