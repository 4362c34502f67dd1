// The shop catalogue of one map load: all 48 weapons of the sale table as
// synthetic classes, each with its pickup, fire mode, projectile and
// ammunition classes on shared super classes, and a map whose level rules
// list every pickup in each of the eight sale lists.
//
// Cold: a fresh package set and class index each time, as a map load has them
// (the index has parsed the script packages, but no class defaults are read
// yet). Warm: the same set and index again.
// Aim: under 15 ms of one core for the cold build.
#include "game/buy_menu.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

namespace t = pkg_assets::testing;
namespace bm = game::buy_menu;
namespace pset = pkg_assets::package_set;

std::vector<t::ScriptPackageClass> sale_classes()
{
    std::vector<t::ScriptPackageClass> classes{
        {"BHWeapon", ""}, {"BHWeaponPickup", ""}, {"BHFire", ""}, {"BHProjectile", ""}, {"BHAmmunition", ""},
        {"BHLevelRules", ""}};
    for (const std::string_view view : bm::SALE_WEAPONS) {
        const std::string name(view);
        classes.push_back({name + "Ammo", "BHAmmunition",
                           [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("MaxAmmo", 240); }});
        classes.push_back({name + "Bullet", "BHProjectile",
                           [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("Damage", 30.0f); }});
        classes.push_back({name + "Fire", "BHFire", [name](t::PropertyWriter& p, t::PackageWriter& w) {
                               p.add_float("FireRate", 0.2f)
                                   .add_int("ProjPerFire", 1)
                                   .add_object("ProjectileClass", t::class_ref(w, name + "Bullet"))
                                   .add_object("AmmoClass", t::class_ref(w, name + "Ammo"));
                           }});
        classes.push_back({name + "Pickup", "BHWeaponPickup", [name](t::PropertyWriter& p, t::PackageWriter&) {
                               p.add_int("Cost", 500)
                                   .add_int("AmmoCost", 20)
                                   .add_float("Weight", 4.0f)
                                   .add_string("ItemName", name)
                                   .add_string("Description", "A weapon for sale");
                           }});
        classes.push_back({name, "BHWeapon", [name](t::PropertyWriter& p, t::PackageWriter& w) {
                               p.add_object("PickupClass", t::class_ref(w, name + "Pickup"))
                                   .add_object("FireModeClass", t::class_ref(w, name + "Fire"), 0)
                                   .add_int("MagCapacity", 30);
                           }});
    }
    return classes;
}

void rules_map(t::LevelBuilder& level)
{
    t::PackageWriter& w = level.writer();
    std::vector<std::int32_t> pickups;
    for (const std::string_view name : bm::SALE_WEAPONS)
        pickups.push_back(t::import_script_class(w, "BHMod", std::string(name) + "Pickup"));
    auto rules = level.properties();
    for (const bm::SaleListRow& row : bm::SALE_LISTS)
        rules.add_array(row.property, static_cast<std::int32_t>(pickups.size()), t::ref_elements(pickups));
    level.actor_of(t::import_script_class(w, "BHMod", "BHLevelRules"), "BHLevelRules0", rules);
    level.level();
}

const std::filesystem::path& install()
{
    static const t::TempDir dir;
    static const bool written = [] {
        t::InstallWriter writer(dir.path());
        t::PackageWriter mod;
        t::add_script_classes(mod, sale_classes());
        writer.package("System", "BHMod.u", mod.build());
        t::PackageWriter map;
        t::LevelBuilder level(map);
        rules_map(level);
        writer.package("Maps", "Bench.rom", map.build());
        return true;
    }();
    (void)written;
    return dir.path();
}

void ShopCatalogueCold(benchmark::State& state)
{
    havenrun::EventCapture events; // keeps the lines off standard output
    for (auto _ : state) {
        state.PauseTiming();
        const pset::PackageSet set = pset::open(install());
        const pkg_assets::class_defaults::ClassIndex classes = pkg_assets::class_defaults::build_class_index(set);
        const pkg_assets::package::SharedPackage map = pset::load_package(set, "Bench");
        events.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bm::load_shop_catalogue(set, classes, map));
    }
}
BENCHMARK(ShopCatalogueCold)->Unit(benchmark::kMillisecond);

void ShopCatalogueWarm(benchmark::State& state)
{
    havenrun::EventCapture events;
    const pset::PackageSet set = pset::open(install());
    const pkg_assets::class_defaults::ClassIndex classes = pkg_assets::class_defaults::build_class_index(set);
    const pkg_assets::package::SharedPackage map = pset::load_package(set, "Bench");
    for (auto _ : state) {
        benchmark::DoNotOptimize(bm::load_shop_catalogue(set, classes, map));
        state.PauseTiming();
        events.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(ShopCatalogueWarm)->Unit(benchmark::kMillisecond);

} // namespace
