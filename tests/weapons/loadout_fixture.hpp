/*
 * Describes a small set of weapon classes as property writers, has them written out as an install,
 * and sets up an application with the weapon plugin on that directory. The class list feeds
 * WeaponInstall, whose path then goes into the map request the application reads. Constructing
 * WeaponApp runs no frame: a test first adds the camera entity, then updates the application, and
 * only then works with the loaded weapons.
 */
#pragma once
// A small install with the base loadout, the dual pistols and a few perk start
// weapons, and an application with the weapon plugin over it.
#include "weapon_fixture.hpp"

#include "core/app.hpp"
#include "engine/camera.hpp"
#include "weapons/weapon/inventory.hpp"
#include "weapons/weapon/mod.hpp"
#include "world/map.hpp"

namespace weapons::weapon::testing {

inline Classes loadout_classes()
{
    // The inner lambda captures by copy because it runs after this call has returned. An empty
    // extra writer has to be tested for, since calling an empty std::function throws.
    const auto values = [](std::int32_t group, float weight, std::function<void(t::PropertyWriter&, t::PackageWriter&)> more = {}) {
        return [=](t::PropertyWriter& p, t::PackageWriter& w) {
            p.add_int("InventoryGroup", group).add_float("Weight", weight);
            if (more)
                more(p, w);
        };
    };
    // Links the gun to PistolFire, which in turn names PistolAmmo, so both pistols share one
    // ammunition class and differ in magazine size.
    const auto pistol = [](std::int32_t capacity) {
        return [=](t::PropertyWriter& p, t::PackageWriter& w) {
            p.add_object("FireModeClass", t::class_ref(w, "PistolFire"), 0).add_int("MagCapacity", capacity);
        };
    };
    return {
        {"PistolAmmo", "BHBase.BHAmmunition",
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("InitialAmount", 120).add_int("MaxAmmo", 240); }},
        {"PistolFire", "BHBase.BHFire",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("AmmoClass", t::class_ref(w, "PistolAmmo")); }},
        gun("Knife", "BHBase.BHMeleeGun", values(1, 0.0f)),
        gun("Single", "BHBase.Single", values(2, 1.0f, pistol(15))),
        gun("Dualies", "BHBase.Dualies", values(2, 2.0f, pistol(30))),
        gun("Frag", "BHBase.BHWeapon",
            values(4, 1.0f, [](t::PropertyWriter& p, t::PackageWriter&) { p.add_name("TossAnim", "Toss"); })),
        gun("Syringe", "BHBase.Syringe", values(5, 0.0f)),
        gun("Welder", "BHBase.Welder", values(5, 0.0f)),
        gun("Machete", "BHBase.BHMeleeGun", values(1, 1.0f)),
        gun("Axe", "BHBase.BHMeleeGun", values(1, 3.0f)),
        gun("FlameThrower", "BHBase.BHWeapon", values(3, 6.0f)),
        gun("Shotgun", "BHBase.Shotgun", values(3, 8.0f)),
    };
}

// The application a run builds, as far as the weapons need it.
struct WeaponApp {
    // Declared before the application, so it is built first and destroyed last, and its directory
    // outlives everything that reads from it.
    WeaponInstall install{loadout_classes()};
    core::App app;

    explicit WeaponApp(game::perks::Veterancy perk = {}, std::vector<std::string> give = {})
    {
        // Asset stores and resources are put in place before the plugin is added.
        app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
        app.insert_resource(world::map::MapRequest{install.dir.path(), "Test", {}});
        app.insert_resource(perk);
        app.init_resource<player::armour::Armour>();
        app.insert_resource(WeaponLoadout{std::move(give)});
        app.add_plugins(WeaponPlugin{});
    }
    core::Entity add_fly_camera()
    {
        return app.world().spawn(engine::camera::FlyCamera{}, core::Transform::from_translation({1.0f, 2.0f, 3.0f}),
                                 player::pawn::PawnState{});
    }
    Weapons* weapons() { return app.world().get_resource_mut<Weapons>(); }
};

} // namespace weapons::weapon::testing
