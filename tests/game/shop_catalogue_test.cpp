// The shop catalogue read from small script packages: the odd class values
// (null pickups, melee, projectile counts, damage fall-backs, byte prices,
// picture paths), the sale lists from the map's rules and from the rules
// class's defaults, and the logged lines.
#include "game/buy_menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/script_writer.hpp"

namespace game::buy_menu {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
namespace t = pkg_assets::testing;
using Write = std::function<void(t::PropertyWriter&, t::PackageWriter&)>;

// "BHMod" with the given classes and one picture texture, and the map "Test"
// written by `map`, opened as the level loader opens them.
struct ShopInstall {
    // Members are destroyed in reverse order, so the directory, declared first, outlives the set,
    // the class index and the map that were opened from it.
    t::TempDir dir;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::class_defaults::ClassIndex classes;
    pkg_assets::package::SharedPackage map;

    // The four packages are written before anything is opened, and the last three steps depend on
    // each other: the class index and the map are both taken from the opened set. A package added
    // here must be installed above the call to open.
    ShopInstall(const std::vector<t::ScriptPackageClass>& mod, const std::function<void(t::LevelBuilder&)>& make_map)
    {
        t::InstallWriter install(dir.path());
        install.package("System", "Engine.u", t::level_script_package(t::level_script_classes()));
        t::PackageWriter script;
        // ShopPic has to be added before the script classes so that it becomes export number 1,
        // the fixed reference that picture() returns. With the classes first, every
        // TraderInfoTexture written through picture() would point at a class instead.
        script.add_export({.class_ref = script.import_class("Engine", "Texture"), .name = "ShopPic"});
        t::add_script_classes(script, mod);
        install.package("System", "BHMod.u", script.build());
        // A second script package with a pickup that loads but belongs to no BHMod weapon. The
        // sale list test refers to it to fill the not_ours part of the log line.
        t::PackageWriter other;
        t::add_script_classes(other, {{"LaserPickup", ""}});
        install.package("System", "OtherMod.u", other.build());
        t::PackageWriter map_writer;
        t::LevelBuilder level(map_writer);
        // The callback adds its actors before level() is called, so an empty callback gives a map
        // without any rules actor.
        make_map(level);
        level.level();
        install.package("Maps", "Test.rom", map_writer.build());
        set = pkg_assets::package_set::open(dir.path());
        classes = pkg_assets::class_defaults::build_class_index(set);
        map = pkg_assets::package_set::load_package(set, "Test");
    }

    // Loading is kept out of the constructor so that a test can create its EventCapture between
    // the two. The events then come from this call and not from opening the packages.
    ShopCatalogue load() const { return load_shop_catalogue(set, classes, map); }
};

// Refers to a class inside the package being written. The map is a different package and has to go
// through pickup_import instead.
std::int32_t mod_class(t::PackageWriter& w, const char* name)
{
    return t::class_ref(w, name);
}

// "BHMod.ShopPic", the package's first export.
std::int32_t picture(t::PackageWriter&)
{
    // Positive object references count exports from 1, while 0 is the null reference, as the
    // Machete's PickupClass uses it.
    return 1;
}

// A weapon whose pickup is "<name>Pickup" and first fire mode `fire`.
t::ScriptPackageClass weapon(const char* name, const char* fire, Write more = {})
{
    // The lambda runs only when the package is written, after weapon() has returned, so it
    // captures by copy. The copies of `name` and `fire` are bare pointers, which is fine for
    // string literals but not for text from a temporary string.
    return {name, "", [=](t::PropertyWriter& p, t::PackageWriter& w) {
                p.add_object("PickupClass", mod_class(w, (std::string(name) + "Pickup").c_str()));
                // A null `fire` writes no FireModeClass at all, as for the Frag, which then shows
                // dmg=0x1 and rate=0. The 0 at the end of the next line is the array index, the
                // first fire mode.
                if (fire)
                    p.add_object("FireModeClass", mod_class(w, fire), 0);
                if (more)
                    more(p, w);
            }};
}

// Unlike weapon(), this adds no properties of its own, so the class has exactly what `write` gives
// it. It serves for ammunition, projectiles, fire modes, pickups, the rules class and the Machete
// with its null pickup.
t::ScriptPackageClass with(const char* name, Write write)
{
    return {name, "", std::move(write)};
}

// The odd cases of the class values, one weapon each.
std::vector<t::ScriptPackageClass> odd_weapons(Write rules_defaults = {})
{
    // Each class stands after the classes it refers to: ammunition and projectiles, then fire
    // modes, pickups and weapons. A new entry should keep to this order, so that no reference
    // points forward.
    std::vector<t::ScriptPackageClass> classes{
        with("SingleAmmo", [](auto& p, auto&) { p.add_int("MaxAmmo", 240); }),
        with("NoDamageBullet", [](auto& p, auto&) { p.add_float("Damage", 0.0f); }),
        with("Buckshot", [](auto& p, auto&) { p.add_float("Damage", 35.0f); }),
        with("KnifeFire", [](auto& p, auto&) { p.add_int("MeleeDamage", 40).add_float("FireRate", 0.67f); }),
        with("SingleFire", [](auto& p, auto& w) {
            // A count of 0 projectiles is read as 1, giving dmg=35x1. The maximum of 240 rounds is
            // found through the fire mode's AmmoClass, not on the weapon.
            p.add_float("DamageMax", 35.0f).add_float("FireRate", 0.175f).add_int("ProjPerFire", 0).add_object(
                "AmmoClass", mod_class(w, "SingleAmmo"));
        }),
        with("DeagleFire", [](auto& p, auto& w) {
            // The projectile's damage of 0 does not replace DamageMax, so 80 stands, and the
            // negative count becomes 1: dmg=80x1.
            p.add_float("DamageMax", 80.0f).add_int("ProjPerFire", -3).add_object("ProjectileClass",
                                                                                    mod_class(w, "NoDamageBullet"));
        }),
        with("ShotgunFire", [](auto& p, auto& w) {
            // Here the projectile has a damage of its own, 35, which wins over DamageMax 1. The
            // float count 7.9 is cut to 7, not rounded, giving dmg=35x7.
            p.add_float("DamageMax", 1.0f).add_float("ProjPerFire", 7.9f).add_object("ProjectileClass",
                                                                                       mod_class(w, "Buckshot"));
        }),
        with("KnifePickup", [](auto& p, auto& w) {
            p.add_byte("Cost", 5).add_string("ItemName", "Knife").add_object("TraderInfoTexture", picture(w));
        }),
        with("MachetePickup", [](auto&, auto&) {}),
        with("SinglePickup", [](auto& p, auto&) {
            // The one pickup with nearly everything set. Its float AmmoCost 10.7 is cut to 10, and
            // the perk index counts although it is a byte, unlike the Knife's byte Cost.
            p.add_int("Cost", 150)
                .add_float("AmmoCost", 10.7f)
                .add_float("Weight", 1.5f)
                .add_int("BuyClipSize", 15)
                .add_string("ItemName", "9mm Tactical")
                .add_string("ItemShortName", "9mm")
                .add_string("Description", "A pistol")
                .add_byte("CorrespondingPerkIndex", 2)
                .add_float("PowerValue", 20.5f);
        }),
        with("DeaglePickup", [](auto& p, auto&) {
            // The picture is a string, not an object, which gives img=none even though the Deagle
            // weapon has a valid one. The negative perk index shows as perk0.
            p.add_string("TraderInfoTexture", "NotAnObject").add_int("CorrespondingPerkIndex", -2).add_string(
                "SecondaryAmmoShortName", "Slugs");
        }),
        with("ShotgunPickup", [](auto& p, auto&) { p.add_int("Cost", 500).add_int("Weight", 8); }),
        with("FragPickup", [](auto&, auto&) {}),
        weapon("Knife", "KnifeFire", [](auto& p, auto&) { p.add_int("MagCapacity", 6).add_bool("bBHNeverThrow", true); }),
        with("Machete", [](auto& p, auto&) { p.add_object("PickupClass", 0); }),
        weapon("Single", "SingleFire", [](auto& p, auto& w) {
            // A byte MagCapacity is read as 15. This weapon's pickup has no picture property, so
            // the one set here is used.
            p.add_byte("MagCapacity", 15).add_string("Description", "Sidearm").add_object("TraderInfoTexture",
                                                                                           picture(w));
        }),
        weapon("Deagle", "DeagleFire", [](auto& p, auto& w) { p.add_object("TraderInfoTexture", picture(w)); }),
        weapon("Shotgun", "ShotgunFire", [](auto& p, auto&) { p.add_int("MagCapacity", 8); }),
        weapon("Frag", nullptr, [](auto& p, auto&) { p.add_int("MagCapacity", 1); }),
    };
    // The rules class is in the package even when no defaults are given, just without properties.
    // It goes last because its defaults may refer to the pickups above.
    classes.push_back(with("BHLevelRules", rules_defaults ? std::move(rules_defaults) : Write([](auto&, auto&) {})));
    return classes;
}

// The map reaches BHMod classes by import. Despite the name, the rules class is imported through
// this as well.
std::int32_t pickup_import(t::PackageWriter& w, const char* name)
{
    return t::import_script_class(w, "BHMod", name);
}

TEST(ShopCatalogue, ItemsTakeTheOddClassValuesByTheRules)
{
    const ShopInstall install(odd_weapons(), [](t::LevelBuilder&) {});
    havenrun::EventCapture events;
    const ShopCatalogue catalogue = install.load();
    EXPECT_THAT(catalogue.items, ElementsAre(Field(&ShopItem::class_path, "BHMod.Knife"),
                                             Field(&ShopItem::class_path, "BHMod.Single"),
                                             Field(&ShopItem::class_path, "BHMod.Deagle"),
                                             Field(&ShopItem::class_path, "BHMod.Shotgun"),
                                             Field(&ShopItem::class_path, "BHMod.Frag")))
        << "the null pickup leaves the machete out; the rest keep table order";
    const std::vector<std::string> warnings = events.fields_of("shop_catalogue_warning");
    // In this install each entry of SALE_WEAPONS ends up either as an item or as one warning, so
    // five items leave size minus five warnings. The Machete's comes first because it precedes the
    // absent weapons in the table.
    EXPECT_EQ(warnings.size(), SALE_WEAPONS.size() - 5);
    EXPECT_EQ(warnings[0], "weapon=BHMod.Machete reason=no_pickup");
    // The damage reads as amount x projectiles. The Knife takes its 40 from MeleeDamage and shows
    // mag=0 although its class sets MagCapacity to 6.
    EXPECT_THAT(events.fields_of("shop_stats"),
                ElementsAre("Knife:dmg=40x1/rate=0.67/mag=0/ammo=0/melee Single:dmg=35x1/rate=0.175/mag=15/ammo=240 "
                            "Deagle:dmg=80x1/rate=0/mag=0/ammo=0 Shotgun:dmg=35x7/rate=0/mag=8/ammo=0 "
                            "Frag:dmg=0x1/rate=0/mag=1/ammo=0"));
    EXPECT_THAT(events.fields_of("shop_info"),
                ElementsAre("Knife:p0/r0/s0/perk0/img=bhmod.ShopPic Single:p20.5/r0/s0/perk2/img=bhmod.ShopPic "
                            "Deagle:p0/r0/s0/perk0/img=none Shotgun:p0/r0/s0/perk0/img=none "
                            "Frag:p0/r0/s0/perk0/img=none"))
        << "a non-object picture on the pickup does not fall back to the weapon's";
    ASSERT_EQ(catalogue.items.size(), 5u);
    const ShopItem& knife = catalogue.items[0];
    EXPECT_EQ(knife.cost, 0) << "a byte price reads as 0";
    EXPECT_TRUE(knife.never_throw);
    // The pickup's path has the package name in lower case, while class_path keeps "BHMod". A
    // plain string comparison between the two forms would fail.
    EXPECT_EQ(knife.pickup_class, "bhmod.KnifePickup");
    const ShopItem& single = catalogue.items[1];
    EXPECT_EQ(single.name, "9mm Tactical");
    EXPECT_EQ(single.short_name, "9mm");
    EXPECT_EQ(single.description, "Sidearm") << "the weapon's description comes first";
    EXPECT_EQ(single.ammo_cost, 10);
    EXPECT_EQ(single.buy_clip_size, 15);
    EXPECT_FALSE(single.never_throw);
    const ShopItem& deagle = catalogue.items[2];
    EXPECT_EQ(deagle.name, "Deagle") << "without texts the table name stands";
    EXPECT_EQ(deagle.short_name, "Deagle");
    EXPECT_EQ(deagle.secondary_ammo_name, "Slugs");
    EXPECT_EQ(catalogue.items[3].weight, 8.0f);
}

TEST(ShopCatalogue, SaleListsComeFromTheMapRulesThenTheClassDefaults)
{
    // The defaults set the neutral and medic lists, the map sets the medic, support and
    // demolitions ones. The Knife must therefore survive as neutral, while the Frag must vanish
    // from the medic list: a list set in the map replaces the default and is not merged with it.
    const auto defaults = [](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_array("NeutItemForSale", 1, t::ref_elements({mod_class(w, "KnifePickup")}))
            .add_array("MediItemForSale", 1, t::ref_elements({mod_class(w, "FragPickup")}));
    };
    const ShopInstall install(odd_weapons(defaults), [](t::LevelBuilder& level) {
        t::PackageWriter& w = level.writer();
        const std::int32_t single = pickup_import(w, "SinglePickup");
        const std::int32_t foreign = t::import_script_class(w, "OtherMod", "LaserPickup");
        const std::int32_t lost = t::import_script_class(w, "Nowhere", "GonePickup");
        auto rules = level.properties();
        // The second argument is the element count that is written, kept apart from the elements
        // themselves. The medic array has all five, but the support array claims 3 and holds 1.
        // DemoItemForSale is an int, yet it still counts as set by the map and appears in
        // map_lists.
        rules.add_array("MediItemForSale", 5, t::ref_elements({single, foreign, 0, lost, single}))
            .add_array("SuppItemForSale", 3, t::ref_elements({pickup_import(w, "ShotgunPickup")}))
            .add_int("DemoItemForSale", 4);
        level.actor_of(pickup_import(w, "BHLevelRules"), "BHLevelRules0", rules);
    });
    havenrun::EventCapture events;
    const ShopCatalogue catalogue = install.load();
    // One line is logged for each list, in list order, then a summary. The lists show display
    // names, so the Single appears as 9mm Tactical, while prices= uses the table names with cost,
    // ammunition cost and weight.
    EXPECT_THAT(events.fields_of("shop_catalogue"),
                ElementsAre("list=Medic items=[9mm Tactical, 9mm Tactical] not_ours=[othermod.LaserPickup]",
                            "list=Support items=[Shotgun] not_ours=[]", "list=Sharpshooter items=[] not_ours=[]",
                            "list=Commando items=[] not_ours=[]", "list=Berserker items=[] not_ours=[]",
                            "list=Firebug items=[] not_ours=[]", "list=Demolitions items=[] not_ours=[]",
                            "list=Neutral items=[Knife] not_ours=[]",
                            "items=5 map_lists=[Medic Support Demolitions] prices=[Knife:0/0/w0 Single:150/10/w1.5 "
                            "Deagle:0/0/w0 Shotgun:500/0/w8 Frag:0/0/w0]"))
        << "nulls and lost classes are skipped, a short array ends early, a non-array list is empty";
    ASSERT_EQ(catalogue.lists.size(), 8u);
    // Lists hold indices into catalogue.items, not copies. The Single is item 1 and was named
    // twice, and the repeat is kept at this stage.
    EXPECT_EQ(catalogue.lists[0].items, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(catalogue.lists[1].items, std::vector<std::size_t>{3});
    EXPECT_EQ(catalogue.lists[7].perk, "Neutral");
    EXPECT_EQ(catalogue.lists[7].items, std::vector<std::size_t>{0});
}

TEST(ShopCatalogue, AMapWithoutRulesTakesTheClassDefaults)
{
    const auto defaults = [](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_array("FireItemForSale", 2, t::ref_elements({mod_class(w, "FragPickup"), mod_class(w, "KnifePickup")}));
    };
    const ShopInstall install(odd_weapons(defaults), [](t::LevelBuilder& level) {
        // The map has an actor, but none of the rules class, so the search for rules comes up
        // empty in a map that is not.
        level.actor("Light", "Light0", level.properties());
    });
    havenrun::EventCapture events;
    const ShopCatalogue catalogue = install.load();
    const std::vector<std::string> lines = events.fields_of("shop_catalogue");
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[5], "list=Firebug items=[Frag, Knife] not_ours=[]");
    EXPECT_THAT(lines[8], ::testing::StartsWith("items=5 map_lists=[] prices=["));
    // The order is that of the array, Frag (4) before Knife (0), not that of the items.
    EXPECT_EQ(catalogue.lists[5].items, (std::vector<std::size_t>{4, 0}));
}

TEST(ShopCatalogue, NoScriptPackageGivesEightEmptyLists)
{
    // BHMod.u is still written, but with ShopPic alone, so neither the weapons nor the rules class
    // can be found. The eight lists must exist all the same, because callers index them by
    // position.
    const ShopInstall install({}, [](t::LevelBuilder&) {});
    havenrun::EventCapture events;
    const ShopCatalogue catalogue = install.load();
    EXPECT_TRUE(catalogue.items.empty());
    ASSERT_EQ(catalogue.lists.size(), 8u);
    EXPECT_EQ(events.count("shop_catalogue_warning"), SALE_WEAPONS.size());
    EXPECT_EQ(events.fields_of("shop_catalogue").back(), "items=0 map_lists=[] prices=[]");
    EXPECT_THAT(events.fields_of("shop_stats"), ElementsAre(""));
    EXPECT_THAT(events.fields_of("shop_info"), ElementsAre(""));
}

TEST(ShopCatalogue, FindsClassesByDottedName)
{
    const ShopInstall install(odd_weapons(), [](t::LevelBuilder&) {});
    EXPECT_TRUE(find_class(install.set, "BHMod.knife")) << "the class name is matched without case";
    // ShopPic does exist in BHMod, as a texture, so a matching name alone is not enough. The two
    // lookups after it lack a package part and name a package that is not installed.
    EXPECT_FALSE(find_class(install.set, "BHMod.ShopPic")) << "not a class";
    EXPECT_FALSE(find_class(install.set, "Knife"));
    EXPECT_FALSE(find_class(install.set, "Nowhere.Knife"));
}

} // namespace
} // namespace game::buy_menu
