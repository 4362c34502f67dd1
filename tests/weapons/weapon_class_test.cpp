// Whole weapon classes read into definitions: the failures, the events in
// their order, the values of the tables and the feature blocks.
#include "weapon_fixture.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"

#include <gtest/gtest.h>

namespace weapons::weapon::load {
namespace {

using namespace weapons::weapon::testing;
namespace text = pkg_assets::text;

std::int32_t local(t::PackageWriter& w, const char* name)
{
    return t::class_ref(w, name);
}

using Write = std::function<void(t::PropertyWriter&, t::PackageWriter&)>;

t::ScriptPackageClass ammo_class(const char* name, Write write)
{
    return {name, "BHBase.BHAmmunition", std::move(write)};
}

// Describes a fire class; a null ammo leaves AmmoClass unset, which the syringe and welder rows
// need. The lambda keeps the bare pointer and runs after this function has returned, so pass
// string literals or other text that lives long enough.
t::ScriptPackageClass fire_with_ammo(const char* name, const char* super, const char* ammo, Write more = {})
{
    return {name, super, [ammo, more](t::PropertyWriter& p, t::PackageWriter& w) {
                if (ammo)
                    p.add_object("AmmoClass", local(w, ammo));
                // The default Write is empty, and calling an empty std::function throws.
                if (more)
                    more(p, w);
            }};
}

// Fills FireModeClass by array index: 0 is the primary fire, 1 the alternate. A null name leaves
// its slot unwritten rather than writing a null reference.
Write fire_classes(const char* fire0, const char* fire1 = nullptr)
{
    return [fire0, fire1](t::PropertyWriter& p, t::PackageWriter& w) {
        if (fire0)
            p.add_object("FireModeClass", local(w, fire0), 0);
        if (fire1)
            p.add_object("FireModeClass", local(w, fire1), 1);
    };
}

// Writes the properties of a, then those of b, into the same class. Neither is checked for being
// empty, so both must be real functions.
Write both(Write a, Write b)
{
    return [a, b](t::PropertyWriter& p, t::PackageWriter& w) {
        a(p, w);
        b(p, w);
    };
}

// The package is built on the first call and shared by all tests here, so changing a class can
// alter the results of several tests. Many rows break a rule on purpose, with a value of the wrong
// type or out of range; check the expectations before tidying one up.
WeaponInstall& weapons_install()
{
    static WeaponInstall install({
        ammo_class("RifleAmmo", [](t::PropertyWriter& p, t::PackageWriter&) {
            p.add_int("InitialAmount", 40).add_int("MaxAmmo", 200);
        }),
        ammo_class("FloatMaxAmmo", [](t::PropertyWriter& p, t::PackageWriter&) {
            // MaxAmmo is a float here on purpose: the reader takes only an int, so the FloatAmmo
            // weapon ends with a maximum of 12, the initial amount, and not 90.
            p.add_int("InitialAmount", 12).add_float("MaxAmmo", 90);
        }),
        ammo_class("GrenadeAmmo", [](t::PropertyWriter& p, t::PackageWriter&) {
            p.add_int("InitialAmount", 2).add_int("MaxAmmo", 6);
        }),
        fire_with_ammo("RifleFire", "BHBase.BHFire", "RifleAmmo",
                       [](t::PropertyWriter& p, t::PackageWriter&) {
                           // "Shell" is not the full bone name; the reader finds the bone by its
                           // ending. The second name matters only to a weapon with two muzzle
                           // bones, and the M4 has one.
                           p.add_name("ShellEjectBoneName", "Shell").add_name("ShellEject2BoneName", "Root");
                       }),
        fire_with_ammo("LauncherFire", "BHBase.BHFire", "GrenadeAmmo"),
        fire_with_ammo("FloatFire", "BHBase.BHFire", "FloatMaxAmmo"),
        fire_with_ammo("PistolFire", "BHBase.BHFire", "RifleAmmo"),
        fire_with_ammo("SyringeShot", "BHBase.SyringeFire", nullptr,
                       [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("AmmoPerFire", -5); }),
        fire_with_ammo("SyringeSelf", "BHBase.SyringeAltFire", nullptr,
                       [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("AmmoPerFire", 400.5f); }),
        fire_with_ammo("WeldShot", "BHBase.WeldFire", "RifleAmmo",
                       [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("AmmoPerFire", -5); }),
        fire_with_ammo("UnweldShot", "BHBase.UnWeldFire", nullptr,
                       [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("AmmoPerFire", 9); }),
        fire_with_ammo("BareWeld", "BHBase.WeldFire", nullptr),
        {"RiflePickup", "BHBase.BHWeaponPickup", [](t::PropertyWriter& p, t::PackageWriter& w) {
             p.add_object("PickupSound", sound_import(w, "Pick"));
         }},
        {"RifleAttachment", "BHBase.SingleAttachment", [](t::PropertyWriter& p, t::PackageWriter& w) {
             p.add_object("AmbientSound", sound_import(w, "Hum")).add_byte("SoundVolume", 70);
         }},
        gun("M4AssaultRifle", "BHBase.BHWeapon",
            both(fire_classes("RifleFire", "LauncherFire"), [](t::PropertyWriter& p, t::PackageWriter& w) {
                // This class feeds both the event test and the table test. Several values are
                // there to be corrected or refused: group 300 does not fit a byte, SelectAnim is a
                // string instead of a name, lens material 5 matches no part, and ModeSwitchAnim
                // "NONE" counts as no animation.
                p.add_vector("PlayerViewOffset", 10, 5, -3)
                    .add_int("InventoryGroup", 300)
                    .add_int("GroupOffset", -2)
                    .add_int("MagCapacity", 30)
                    .add_string("ItemName", "M4 Rifle")
                    .add_bool("bHasAimingMode", true)
                    .add_name("IdleAimAnim", "Idle_Iron")
                    .add_name("IdleAnim", "Idle_Rest")
                    .add_string("SelectAnim", "NotAName")
                    .add_float("ReloadRate", 3)
                    .add_float("ReloadAnimRate", 1.25f)
                    .add_object("PickupClass", local(w, "RiflePickup"))
                    .add_object("AttachmentClass", local(w, "RifleAttachment"))
                    .add_object("SelectSound", sound_import(w, "Select"))
                    .add_name("FlashBoneName", "tip")
                    .add_name("TossAnim", "Toss")
                    .add_array("SkinRefs", 2, t::ByteWriter().fstring("WeaponSkins.Nowhere").fstring("").bytes())
                    .add_bool("bHasScope", true)
                    .add_int("lenseMaterialID", 5)
                    .add_bool("bTorchEnabled", true)
                    .add_vector("FirstPersonFlashlightOffset", 1.4f, -2.6f, 3.0f)
                    .add_name("ModeSwitchAnim", "NONE");
            })),
        gun("m4assaultriflekid", "M4AssaultRifle"),
        gun("DerivedRifle", "M4AssaultRifle", [](t::PropertyWriter& p, t::PackageWriter&) {
            // Overrides the inherited MagCapacity of 30 with 1, so the test can tell a class's own
            // default from its parent's.
            p.add_int("MagCapacity", 1).add_bool("bHasScope", false).add_bool("bTorchEnabled", false);
        }),
        gun("Bare", "BHBase.BHWeapon"),
        gun("Speedy", "BHBase.BHMeleeGun",
            [](t::PropertyWriter& p, t::PackageWriter&) { p.add_bool("bSpeedMeUp", true).add_float("Weight", 3); }),
        gun("IntWeight", "BHBase.BHWeapon",
            [](t::PropertyWriter& p, t::PackageWriter&) { p.add_bool("bSpeedMeUp", true).add_int("Weight", 3); }),
        gun("FloatAmmo", "BHBase.BHWeapon",
            both(fire_classes("FloatFire"), [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("MagCapacity", 0); })),
        gun("SameAmmo", "BHBase.BHWeapon", fire_classes("RifleFire", "PistolFire")),
        gun("AltOnly", "BHBase.BHWeapon", fire_classes("SyringeShot", "LauncherFire")),
        gun("BigSleeve", "BHBase.BHWeapon", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("SleeveNum", 40); }),
        gun("TwoSleeve", "BHBase.BHWeapon", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("SleeveNum", 2); }),
        gun("MyWelder", "BHBase.Welder", fire_classes("WeldShot", "UnweldShot")),
        gun("BareWelder", "BHBase.Welder", fire_classes("BareWeld")),
        gun("MySyringe", "BHBase.Syringe",
            both(fire_classes("SyringeShot", "SyringeSelf"),
                 [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("HealBoostAmount", 30); })),
        gun("MyMedicGun", "BHBase.BHMedicGun",
            [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("HealBoostAmount", 30); }),
        gun("Crossbow", "BHBase.Crossbow", [](t::PropertyWriter& p, t::PackageWriter&) {
            // Lens material 1 matches a part of the test mesh, unlike the 5 on the M4, so this
            // class does get a scope.
            p.add_bool("bHasScope", true).add_int("lenseMaterialID", 1).add_float("scopePortalFOV", 8);
        }),
        gun("FancyCrossbow", "Crossbow"),
        gun("TwinGuns", "BHBase.Dualies",
            both(fire_classes("PistolFire"), [](t::PropertyWriter& p, t::PackageWriter&) {
                // The alternate flash bone is what gives this gun a second muzzle entry.
                p.add_name("FlashBoneName", "Tip").add_name("altFlashBoneName", "Root").add_bool("bTorchEnabled", true);
            })),
        gun("TwinDeagles", "BHBase.DualDeagle", [](t::PropertyWriter& p, t::PackageWriter&) {
            p.add_bool("bTorchEnabled", true).add_name("ModeSwitchAnim", "--");
        }),
        gun("Pump", "BHBase.BenelliShotgun", [](t::PropertyWriter& p, t::PackageWriter&) {
            p.add_bool("bTorchEnabled", true).add_name("ModeSwitchAnim", "Light_Flip");
        }),
        {"NoMesh", "BHBase.BHWeapon"},
        {"LostMesh", "BHBase.BHWeapon", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // A valid MeshRef stands beside the broken Mesh. The expected error is still "mesh
             // not found", so a Mesh that is set but missing does not fall back to MeshRef.
             p.add_object("Mesh", mesh_import(w, "Nope")).add_string("MeshRef", "BHWeaponMeshes.Gun");
         }},
        {"ByMeshRef", "BHBase.BHWeapon",
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_string("MeshRef", "BHWeaponMeshes.Gun"); }},
        {"LostMeshRef", "BHBase.BHWeapon",
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_string("MeshRef", "BHWeaponMeshes.Nope"); }},
        {"TextureMesh", "BHBase.BHWeapon",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("Mesh", skin_import(w, "Metal")); }},
        {"Odd", "", [](t::PropertyWriter&, t::PackageWriter& w) {
             // The export has the right name, but its own class is spelled "class" in lower case.
             // The reader answers "class not found", although it ignores case in the names of the
             // weapon classes themselves.
             w.add_export({.class_ref = w.import_class("Core", "class"), .name = "LowerCaseClass"});
         }},
    });
    return install;
}

std::optional<PackageObject> sleeve(WeaponInstall& in)
{
    return pkg_assets::package_set::find_object_by_path(in.set, "WeaponSkins.Sleeve");
}

TEST(WeaponClassRead, FailsWithTheReadersTexts)
{
    WeaponInstall& in = weapons_install();
    // The rows go from the path inwards: no dot at all, an unknown package, an unknown class, a
    // path with one segment too many, then classes that exist but whose mesh cannot be found.
    const std::pair<const char*, std::string> rows[] = {
        {"BHModSingle", "bad class path"},
        {"NoSuchPackage.Single", "package not found"},
        {"BHMod.Nope", "class not found"},
        {"BHMod.LowerCaseClass", "class not found"},
        {"BHMod.M4AssaultRifle.Extra", "class not found"},
        {"BHMod.NoMesh", "no Mesh or MeshRef default"},
        {"BHMod.LostMesh", "mesh not found"},
        {"BHMod.LostMeshRef", "MeshRef BHWeaponMeshes.Nope not found"},
    };
    for (const auto& [path, error] : rows) {
        SCOPED_TRACE(path);
        const auto def = in.read(path);
        ASSERT_FALSE(def);
        EXPECT_EQ(def.error(), error);
    }
    // Kept out of the table because the text comes from the mesh loader; the test asks only that
    // some error is passed on.
    const auto texture = in.read("BHMod.TextureMesh");
    ASSERT_FALSE(texture) << "the skinned-model loader's error";
    EXPECT_FALSE(texture.error().empty());
    EXPECT_TRUE(in.read("BHMod.ByMeshRef"));
    EXPECT_TRUE(in.read("bhmod.bare")) << "class names ignore case";
}

TEST(WeaponClassRead, EventsComeInTheirOrder)
{
    // Fetch the install before capturing starts, so that anything logged while the package is
    // first built stays out of the list.
    WeaponInstall& in = weapons_install();
    const auto events = havenrun::capture_events();
    const auto def = in.read("BHMod.M4AssaultRifle", sleeve(in));
    ASSERT_TRUE(def) << def.error();
    std::vector<std::string> order;
    // Keeps only the weapon_ events, since reading the mesh also logs others such as
    // skinned_material, which is checked on its own below.
    for (const auto& event : events.events())
        if (event.name.starts_with("weapon_"))
            order.push_back(event.name + " " + event.fields);
    // SkinRefs has two entries but only the unknown path is reported; the empty one is passed
    // over. No part matches lens material 5, so the UV bounds keep their starting extremes, with
    // min above max. The torch offset (1.4, -2.6, 3.0) is rounded, not cut off, giving (1,-3,3).
    EXPECT_EQ(order, (std::vector<std::string>{
                         "weapon_skin_missing class=BHMod.M4AssaultRifle path=WeaponSkins.Nowhere",
                         "weapon_sleeve class=BHMod.M4AssaultRifle sleeve_num=1 texture=WeaponSkins.Sleeve",
                         "weapon_scope_lens_uv class=BHMod.M4AssaultRifle uv_min=Vec2(3.4028235e38, 3.4028235e38) "
                         "uv_max=Vec2(-3.4028235e38, -3.4028235e38)",
                         "weapon_scope class=BHMod.M4AssaultRifle lense_material_id=5 lens_part=None portal_fov=12 "
                         "reticle=false",
                         "weapon_torch class=BHMod.M4AssaultRifle offset=(1,-3,3) light_bone=Some(3) switch_anim=None "
                         "pick_order=None",
                     }));
    // The scope events are logged even though the definition ends up without a scope.
    EXPECT_FALSE(def->scope) << "no part uses the lens material";
    const auto materials = events.fields_of("skinned_material");
    EXPECT_TRUE(std::ranges::any_of(materials, [](const std::string& f) {
        return f.find("part=1") != std::string::npos && f.find("WeaponSkins.Sleeve") != std::string::npos;
    })) << "the sleeve dresses its slot";
}

TEST(WeaponClassRead, TheTablesValues)
{
    WeaponInstall& in = weapons_install();
    const auto def = in.read("BHMod.M4AssaultRifle");
    ASSERT_TRUE(def) << def.error();
    EXPECT_EQ(def->class_path, "BHMod.M4AssaultRifle");
    // The chain runs from the class itself up to the root, in lower case and without package
    // names.
    EXPECT_EQ(def->class_chain, (std::vector<std::string>{"m4assaultrifle", "bhweapon", "weapon"}));
    EXPECT_EQ(def->item_name, "M4 Rifle");
    // The axes are swapped and the units divided by 50. From (10, 5, -3), x is 5/50 = 0.1, y is
    // -3/50 = -0.06 and z is -(10/50) = -0.2.
    EXPECT_FLOAT_EQ(def->view_offset[0], 0.1f);
    EXPECT_FLOAT_EQ(def->view_offset[1], -0.06f);
    EXPECT_FLOAT_EQ(def->view_offset[2], -0.2f);
    // The 300 in the class is clamped to the largest byte value; wrapping would have given 44.
    EXPECT_EQ(def->inventory_group, 255);
    EXPECT_EQ(def->group_offset, -2);
    EXPECT_EQ(def->display_fov, 90.0f);
    // The initial 40 rounds fill the magazine of 30 first, and the remaining 10 become the spare
    // ammunition.
    EXPECT_EQ(text::optional(def->ammo ? std::optional(ammo_text(*def->ammo)) : std::nullopt),
              "Some(Ammo { mag: 30, spare: 10, capacity: 30, initial: 40, max_total: 200, default_capacity: 30, "
              "default_max: 200 })");
    EXPECT_EQ(def->ammo_chain[0], (std::vector<std::string>{"rifleammo", "bhammunition", "ammunition"}));
    EXPECT_EQ(def->ammo_chain[1], (std::vector<std::string>{"grenadeammo", "bhammunition", "ammunition"}));
    // Comes from the second fire mode: LauncherFire names GrenadeAmmo, with 2 to start and 6 at
    // most.
    EXPECT_EQ(def->alt_ammo, (AltAmmo{2, 6}));
    EXPECT_EQ(def->alt_default_max, 6u);
    ASSERT_TRUE(def->iron_sights);
    EXPECT_EQ(iron_sights_text(*def->iron_sights),
              "IronSights { player_fov: 75.0, display_fov: 90.0, zoom_time: 0.25, fast_zoom_out_time: 0.2, "
              "idle_anim: \"Idle_Iron\" }");
    // Written as "Idle_Rest" and stored in lower case, whereas the iron sights keep "Idle_Iron" as
    // written.
    EXPECT_EQ(def->idle_anim, "idle_rest");
    EXPECT_EQ(def->select_anim, "select") << "a string is not a name";
    EXPECT_EQ(def->put_down_anim, "putdown");
    EXPECT_EQ(def->reload_rate, 3.0f);
    EXPECT_EQ(def->base_reload_rate, 3.0f);
    EXPECT_EQ(def->base_reload_anim_rate, 1.25f);
    EXPECT_EQ(def->fire_switch, FireSwitch::AutoSemi);
    // Only the package part is put in lower case; the class keeps its spelling.
    EXPECT_EQ(def->pickup_class, "bhmod.RiflePickup");
    EXPECT_EQ(def->pickup_sound, "WeaponSounds.Pick");
    EXPECT_EQ(def->select_sound, "WeaponSounds.Select");
    EXPECT_TRUE(def->attachment_fires_effects);
    EXPECT_TRUE(def->pistol_shotgun_attachment);
    ASSERT_TRUE(def->attachment_sound);
    EXPECT_EQ(def->attachment_sound->sound, "WeaponSounds.Hum");
    ASSERT_TRUE(def->toss);
    EXPECT_EQ(def->toss->toss_anim, "toss");
    EXPECT_EQ(def->toss->toss_time, 0.366f);
    EXPECT_EQ(def->sleeve_slot, 1u);
    EXPECT_EQ(def->chop_slow_rate, 1.0f);
    // One entry, because the class sets no altFlashBoneName. The second shell bone named by
    // RifleFire does not add another.
    EXPECT_EQ(def->muzzle.bones.size(), 1u);
    EXPECT_EQ(def->muzzle.bones[0].flash_bone, std::optional<std::size_t>(1));
    EXPECT_EQ(def->muzzle.bones[0].shell_bone, std::optional<std::size_t>(2)) << "found by its _shell ending";
    EXPECT_EQ(def->mesh.parts.size(), 2u);
    EXPECT_TRUE(def->mesh.sequence_index.contains("toss"));
    EXPECT_FALSE(def->removed);
    EXPECT_FALSE(def->sell_value);
}

TEST(WeaponClassRead, ValueRulesOfOtherClasses)
{
    WeaponInstall& in = weapons_install();
    // Unwraps a definition or throws its error. ASSERT_TRUE cannot be used in here, because it
    // returns without a value, and the throw makes the test fail with the reader's own text.
    const auto read = [&](const char* path) {
        auto def = in.read(path);
        if (!def)
            throw std::runtime_error(def.error());
        return std::move(*def);
    };
    const WeaponDef bare = read("BHMod.Bare");
    // Bare sets nothing of its own beyond what gun() writes, so these are the fallback values:
    // group 1, the class name as item name, and no ammunition without a fire class.
    EXPECT_EQ(bare.inventory_group, 1);
    EXPECT_EQ(bare.item_name, "Bare");
    EXPECT_FALSE(bare.ammo);
    EXPECT_EQ(bare.fire_modes[0].class_path, "None");
    EXPECT_EQ(bare.fire_switch, FireSwitch::Fixed);
    EXPECT_EQ(bare.fire_modes[0].kind, FireKind::None);
    EXPECT_EQ(read("bhmod.bare").item_name, "bare") << "the class name as the path writes it";
    // The fire switch goes by the class's own name, in any letter case. This class inherits from
    // M4AssaultRifle and is still Fixed.
    EXPECT_EQ(read("BHMod.m4assaultriflekid").fire_switch, FireSwitch::Fixed);
    EXPECT_EQ(read("BHMod.M4ASSAULTRIFLEKID").fire_switch, FireSwitch::Fixed);
    EXPECT_EQ(read("bhmod.m4assaultrifle").fire_switch, FireSwitch::AutoSemi);
    EXPECT_EQ(read("BHMod.DerivedRifle").ammo->capacity, 1u);
    // A float Weight of 3 takes 6 off the 40 that IntWeight gets below, where the same weight
    // stored as an int is not counted.
    EXPECT_EQ(read("BHMod.Speedy").speed_bonus, 34.0f);
    EXPECT_EQ(read("BHMod.Speedy").chop_slow_rate, 0.5f);
    EXPECT_EQ(read("BHMod.IntWeight").speed_bonus, 40.0f);
    const WeaponDef float_ammo = read("BHMod.FloatAmmo");
    // MagCapacity 0 is raised to 1, so a weapon with ammunition has room for at least one round.
    EXPECT_EQ(float_ammo.ammo->capacity, 1u);
    EXPECT_EQ(float_ammo.ammo->max_total, 12u) << "a float MaxAmmo gives the initial amount";
    EXPECT_FALSE(read("BHMod.SameAmmo").alt_ammo) << "one ammunition class for both";
    // The primary SyringeShot names no ammunition, yet the alternate fire still gets its own from
    // LauncherFire.
    EXPECT_EQ(read("BHMod.AltOnly").alt_ammo, (AltAmmo{2, 6}));
}

TEST(WeaponClassRead, SleevesGoIntoTheirSlot)
{
    WeaponInstall& in = weapons_install();
    const auto events = havenrun::capture_events();
    ASSERT_TRUE(in.read("BHMod.Bare"));
    ASSERT_TRUE(in.read("BHMod.TwoSleeve", sleeve(in)));
    ASSERT_TRUE(in.read("BHMod.BigSleeve", sleeve(in)));
    // Slot 2 takes the given sleeve. Slot 40 is outside the small test mesh, so the default
    // texture is logged although a sleeve was passed in.
    EXPECT_EQ(events.fields_of("weapon_sleeve"),
              (std::vector<std::string>{"class=BHMod.Bare sleeve_num=none texture=weapon_default",
                                        "class=BHMod.TwoSleeve sleeve_num=2 texture=WeaponSkins.Sleeve",
                                        "class=BHMod.BigSleeve sleeve_num=40 texture=weapon_default"}));
}

TEST(WeaponClassRead, HealersAndWelders)
{
    WeaponInstall& in = weapons_install();
    const auto welder = in.read("BHMod.MyWelder");
    ASSERT_TRUE(welder);
    EXPECT_FALSE(welder->ammo) << "a welder keeps no ammunition";
    ASSERT_TRUE(welder->welder);
    // The cost of -5 in WeldShot is raised to 0 instead of turning into a huge unsigned number.
    EXPECT_EQ(welder->welder->fire_cost, 0u);
    EXPECT_EQ(welder->welder->alt_fire_cost, 15u) << "a float does not count";
    // Fuel comes from the ammunition class of the welder's fire mode, here RifleAmmo with 40 and
    // 200. BareWeld names none, and both values fall back to 300.
    EXPECT_EQ(welder->welder->fuel, 40u);
    EXPECT_EQ(welder->welder->max_fuel, 200u);
    EXPECT_EQ(welder->fire_modes[0].kind, FireKind::None);
    const auto bare_welder = in.read("BHMod.BareWelder");
    EXPECT_EQ(bare_welder->welder->fuel, 300u);
    EXPECT_EQ(bare_welder->welder->max_fuel, 300u);
    const auto syringe = in.read("BHMod.MySyringe");
    ASSERT_TRUE(syringe->healer);
    // HealBoostAmount 30 changes only the normal heal of a syringe; its solo heal stays at 50. For
    // the medic gun below, the same property sets both.
    EXPECT_EQ(syringe->healer->solo_heal, 50.0f);
    EXPECT_EQ(syringe->healer->heal, 30.0f);
    EXPECT_EQ(syringe->healer->heal_other_cost, 0u);
    // The 400.5 in SyringeSelf loses its fraction. Healer costs accept a float where the welder's
    // costs do not, so the two must not share one reading rule.
    EXPECT_EQ(syringe->healer->self_cost, 400u) << "the number rule takes floats";
    EXPECT_EQ(syringe->healer->kind, HealerKind::Syringe);
    EXPECT_EQ(syringe->fire_modes[1].tween_time, 0.0f);
    const auto medic = in.read("BHMod.MyMedicGun");
    EXPECT_EQ(medic->healer->solo_heal, 30.0f);
    EXPECT_EQ(medic->healer->heal, 30.0f);
    EXPECT_EQ(medic->healer->kind, HealerKind::MedicGun);
    EXPECT_EQ(medic->healer->heal_other_cost, 250u);
}

TEST(WeaponClassRead, ScopesTorchesAndMuzzles)
{
    WeaponInstall& in = weapons_install();
    const auto events = havenrun::capture_events();
    // Read in lower case on purpose: the reticle must still be found, and the events must repeat
    // the path as it was asked for.
    const auto crossbow = in.read("BHMod.crossbow");
    ASSERT_TRUE(crossbow && crossbow->scope);
    EXPECT_TRUE(crossbow->scope->reticle) << "the reticle of the class name in any case";
    EXPECT_EQ(crossbow->scope->lens_part, 1u);
    EXPECT_EQ(crossbow->scope->portal_fov, 8.0f);
    const auto fancy = in.read("BHMod.FancyCrossbow");
    ASSERT_TRUE(fancy->scope);
    EXPECT_FALSE(fancy->scope->reticle) << "a derived class under another name";
    // front() relies on the crossbow being the first class read after capturing started; the
    // events of FancyCrossbow come behind it.
    EXPECT_EQ(events.fields_of("weapon_scope_lens_uv").front(),
              "class=BHMod.crossbow uv_min=Vec2(0.0, 0.0) uv_max=Vec2(1.0, 1.0)");
    EXPECT_EQ(events.fields_of("weapon_scope").front(),
              "class=BHMod.crossbow lense_material_id=1 lens_part=Some(1) portal_fov=8 reticle=true");

    const auto twins = in.read("BHMod.TwinGuns");
    ASSERT_TRUE(twins && twins->torch);
    EXPECT_TRUE(twins->is_dualies);
    EXPECT_EQ(twins->torch->pick_order, std::optional<std::uint8_t>(2));
    ASSERT_EQ(twins->muzzle.bones.size(), 2u);
    // "Tip" finds the same bone 1 as "tip" did for the M4, so bone names ignore case. The second
    // entry is the alternate flash bone, "Root", at index 0.
    EXPECT_EQ(twins->muzzle.bones[0].flash_bone, std::optional<std::size_t>(1));
    EXPECT_EQ(twins->muzzle.bones[0].shell_bone, std::nullopt) << "no ShellEject2BoneName";
    EXPECT_EQ(twins->muzzle.bones[1].flash_bone, std::optional<std::size_t>(0));
    // A torch without a pick order is valid: DualDeagle has the light but no place in the order,
    // while Dualies has 2.
    EXPECT_EQ(in.read("BHMod.TwinDeagles")->torch->pick_order, std::nullopt);
    EXPECT_EQ(in.read("BHMod.TwinDeagles")->torch->switch_anim, std::nullopt) << "no letter or digit";
    const auto pump = in.read("BHMod.Pump");
    EXPECT_EQ(pump->torch->pick_order, std::optional<std::uint8_t>(0)) << "a Shotgun before a BenelliShotgun";
    EXPECT_EQ(pump->torch->switch_anim, "light_flip");
    // back() needs the pump to be the last torch weapon read, so put further reads after this
    // check. The offset is zero because the class sets none.
    EXPECT_EQ(events.fields_of("weapon_torch").back(),
              "class=BHMod.Pump offset=(0,0,0) light_bone=Some(3) switch_anim=Some(\"light_flip\") pick_order=Some(0)");
}

} // namespace
} // namespace weapons::weapon::load
