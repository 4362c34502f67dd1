// The weapon loads of a run: the start-up load with `--give all` over 48
// synthetic weapon classes (goal: under 1 s of one core), and one gift in
// play, which builds a fresh class index over 3,000 script classes (goal:
// under 16 ms).
#include "core/app.hpp"
#include "engine/camera.hpp"
#include "base/options.hpp"
#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"
#include "weapons/weapon/inventory.hpp"
#include "weapons/weapon/mod.hpp"
#include "world/map.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>

namespace {

namespace t = pkg_assets::testing;
using namespace weapons::weapon;

constexpr std::size_t SCRIPT_CLASSES = 3000;

// Every weapon of `--give all` as a gun of one shared mesh, in its group.
std::vector<t::ScriptPackageClass> weapon_classes()
{
    std::vector<t::ScriptPackageClass> classes = {{"Weapon", ""}, {"BHWeapon", "Weapon"}};
    std::int32_t group = 0;
    for (const std::string& path : havenrun::parse_give_list("all")) {
        const std::string name = path.substr(path.find('.') + 1);
        const std::int32_t inventory_group = 1 + group++ % 5;
        classes.push_back({name, "BHWeapon", [inventory_group](t::PropertyWriter& p, t::PackageWriter& w) {
                               const std::int32_t outer = w.add_import({"Core", "Package", 0, "BHWeaponMeshes"});
                               p.add_object("Mesh", w.add_import({"Engine", "SkeletalMesh", outer, "Gun"}))
                                   .add_int("InventoryGroup", inventory_group)
                                   .add_float("Weight", 1.0f);
                           }});
    }
    return classes;
}

// Script classes that are not weapons, so that the class index is as large as a served game's.
t::ByteVec filler_package(std::size_t count)
{
    std::vector<t::ScriptPackageClass> classes;
    for (std::size_t i = 0; i < count; ++i)
        classes.push_back({fmt::format("Filler{:04}", i), i == 0 ? "" : "Filler0000"});
    t::PackageWriter writer;
    t::add_script_classes(writer, classes);
    return writer.build();
}

const std::filesystem::path& install()
{
    static const t::TempDir dir;
    static const bool written = [] {
        t::PackageWriter mod;
        const auto classes = weapon_classes();
        t::add_script_classes(mod, classes);
        t::BannerPackageSpec mesh;
        mesh.mesh = "Gun";
        mesh.sequences = {"Select", "PutDown", "Idle", "Reload", "Fire"};
        t::InstallWriter(dir.path())
            .package("System", "BHMod.u", mod.build())
            .package("System", "BHFiller.u", filler_package(SCRIPT_CLASSES - classes.size()))
            .package("Animations", "BHWeaponMeshes.ukx", t::banner_package(mesh));
        return true;
    }();
    (void)written;
    return dir.path();
}

core::App weapon_app()
{
    core::App app;
    app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
    app.insert_resource(world::map::MapRequest{install(), "Bench", {}});
    app.insert_resource(WeaponLoadout{havenrun::parse_give_list("all")});
    app.add_plugins(WeaponPlugin{});
    app.world().spawn(engine::camera::FlyCamera{}, core::Transform{});
    return app;
}

void BM_GiveAllAtStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        core::App app = weapon_app();
        const auto start = std::chrono::steady_clock::now();
        app.update();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const Weapons* weapons = app.world().get_resource<Weapons>();
        // The four single pistols go into their dual pistols.
        if (!weapons || weapons->weapons.size() != 44)
            state.SkipWithError("the 48 classes were not all loaded");
    }
}
BENCHMARK(BM_GiveAllAtStartUp)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GiveWeaponInPlay(benchmark::State& state)
{
    core::App app = weapon_app();
    app.update();
    core::World& world = app.world();
    Weapons& weapons = world.resource_mut<Weapons>();
    const WeaponAssets& assets = world.resource<WeaponAssets>();
    const render::skinned::PartStores stores{world.resource_mut<core::Assets<render::gpu::Mesh>>(),
                                             world.resource_mut<core::Assets<render::gpu::Image>>(),
                                             world.resource_mut<core::Assets<render::gpu::StandardMaterial>>()};
    for (auto _ : state) {
        core::Commands commands(world);
        const auto given = inventory::give_weapon(weapons, "BHMod.Shotgun", assets, commands, stores);
        if (!given)
            state.SkipWithError(given.error().c_str());
        state.PauseTiming();
        weapons.weapons[*given].removed = true; // the next gift takes the slot again
        world.flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GiveWeaponInPlay)->Unit(benchmark::kMillisecond);

} // namespace
