/*
 * Writes a small install into a temporary directory, opens it as a package set and indexes its
 * classes, so that the weapon readers run on real package data. The lookup methods work on that
 * set and index, which the constructor has to fill first. The parts are tied together by name
 * alone: class defaults refer to meshes and skins through imports, and these names must match what
 * the package builders write. No sound package is written, so a sound import is just a reference
 * by name.
 */
#include "weapon_fixture.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/banner_package.hpp"

#include <stdexcept>

namespace weapons::weapon::testing {

namespace {

// The first argument is taken by value, so the bytes are appended to a copy and the caller's
// vector stays as it was.
t::ByteVec join(t::ByteVec a, const t::ByteVec& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The served game's class tree as far as the readers test it.
Classes base_classes()
{
    // Each super stands before the classes that derive from it, and an empty super marks a root.
    // Only BaseValues has defaults, which gives a test class something to inherit.
    // DualiesAttachment derives directly from WeaponAttachment, unlike the other attachments here.
    return {
        {"BaseValues", "", [](t::PropertyWriter& p, t::PackageWriter&) {
             p.add_int("InheritedInt", 11).add_name("InheritedName", "Base_Anim");
         }},
        {"Weapon", ""},
        {"BHWeapon", "Weapon"},
        {"BHMeleeGun", "BHWeapon"},
        {"Single", "BHWeapon"},
        {"Dualies", "BHWeapon"},
        {"DualDeagle", "Dualies"},
        {"Shotgun", "BHWeapon"},
        {"BenelliShotgun", "Shotgun"},
        {"Syringe", "BHMeleeGun"},
        {"BHMedicGun", "BHWeapon"},
        {"Welder", "BHMeleeGun"},
        {"BoomStick", "BHWeapon"},
        {"Crossbow", "BHWeapon"},
        {"WeaponFire", ""},
        {"InstantFire", "WeaponFire"},
        {"BHFire", "InstantFire"},
        {"BHHighROFFire", "BHFire"},
        {"MAC10Fire", "BHHighROFFire"},
        {"DeagleFire", "BHFire"},
        {"BHShotgunFire", "WeaponFire"},
        {"HuskGunFire", "BHShotgunFire"},
        {"PipeBombFire", "BHShotgunFire"},
        {"FragFire", "WeaponFire"},
        {"BHMeleeFire", "WeaponFire"},
        {"ChainsawFire", "BHMeleeFire"},
        {"SyringeFire", "BHMeleeFire"},
        {"SyringeAltFire", "SyringeFire"},
        {"WeldFire", "BHMeleeFire"},
        {"UnWeldFire", "WeldFire"},
        {"Projectile", ""},
        {"Nade", "Projectile"},
        {"PipeBombProjectile", "Projectile"},
        {"ShotgunBullet", "Projectile"},
        {"CrossbowArrow", "Projectile"},
        {"LAWProj", "Projectile"},
        {"M79GrenadeProjectile", "Projectile"},
        {"HuskGunProjectile", "LAWProj"},
        {"ZEDGunProjectile", "M79GrenadeProjectile"},
        {"ZEDMKIISecondaryProjectile", "M79GrenadeProjectile"},
        {"FlameTendril", "Projectile"},
        {"HealingProjectile", "Projectile"},
        {"DamageType", ""},
        {"WeaponDamageType", "DamageType"},
        {"Ammunition", ""},
        {"BHAmmunition", "Ammunition"},
        {"Pickup", ""},
        {"BHWeaponPickup", "Pickup"},
        {"WeaponAttachment", ""},
        {"BHWeaponAttachment", "WeaponAttachment"},
        {"SingleAttachment", "BHWeaponAttachment"},
        {"DualiesAttachment", "WeaponAttachment"},
        {"PipeBombAttachment", "BHWeaponAttachment"},
        {"BlowerThrowerAttachment", "BHWeaponAttachment"},
    };
}

std::int32_t texture(t::PackageWriter& writer, const char* name, std::int32_t outer = 0)
{
    // The export body is the property list followed directly by the mip list. The sizes given as
    // properties must agree with the single 1 x 1 mip, whose one pixel takes four bytes. An outer
    // of 0 puts the texture at the top level of its package.
    t::PropertyWriter props(writer);
    props.add_byte("Format", 5).add_int("USize", 1).add_int("VSize", 1);
    const t::ByteVec pixel = {40, 80, 160, 255};
    return writer.add_export({.class_ref = writer.import_class("Engine", "Texture"), .outer = outer, .name = name,
                              .data = join(props.bytes(), t::mip_list({t::MipSpec{pixel, 1, 1}}))});
}

t::ByteVec skins_package()
{
    // Metal and Lens are the textures the mesh package refers to. A name passed to skin_import
    // must be in this list to be found in the install.
    t::PackageWriter writer;
    for (const char* name : {"Metal", "Lens", "Sleeve", "Other"})
        texture(writer, name);
    return writer.build();
}

// The cross reticle lies in a group, as the crossbow's does.
t::ByteVec reticle_package()
{
    t::PackageWriter writer;
    // The group is exported first because the texture needs its reference as outer. The texture is
    // then found as Xbow.CommandoCross inside the package.
    const std::int32_t group = writer.add_export({.class_ref = writer.import_class("Core", "Package"), .name = "Xbow"});
    texture(writer, "CommandoCross", group);
    return writer.build();
}

t::ByteVec mesh_package()
{
    // The mesh name must stay the one that gun imports, and both textures must exist in the skins
    // package; a change on one side alone breaks the link.
    t::BannerPackageSpec spec;
    spec.mesh = "Gun";
    spec.animation = "GunAnims";
    spec.bones = MESH_BONES;
    spec.sequences = {"Select", "PutDown", "Idle", "Reload", "Fire", "Toss"};
    spec.texture_package = "WeaponSkins";
    spec.texture = "Metal";
    spec.second_texture = "Lens";
    return t::banner_package(spec);
}

t::ByteVec script_package(const Classes& classes)
{
    t::PackageWriter writer;
    t::add_script_classes(writer, classes);
    return writer.build();
}

std::int32_t import_in(t::PackageWriter& writer, std::string_view package, std::string_view class_name,
                       std::string_view name)
{
    // The package import comes first, since the object import names it as its outer.
    const std::int32_t outer = writer.add_import({"Core", "Package", 0, std::string(package)});
    return writer.add_import({"Engine", std::string(class_name), outer, std::string(name)});
}

} // namespace

std::int32_t skin_import(t::PackageWriter& writer, std::string_view name)
{
    return import_in(writer, "WeaponSkins", "Texture", name);
}

std::int32_t sound_import(t::PackageWriter& writer, std::string_view name)
{
    return import_in(writer, "WeaponSounds", "Sound", name);
}

std::int32_t mesh_import(t::PackageWriter& writer, std::string_view name)
{
    return import_in(writer, "BHWeaponMeshes", "SkeletalMesh", name);
}

t::ScriptPackageClass gun(std::string name, std::string super,
                          std::function<void(t::PropertyWriter&, t::PackageWriter&)> more)
{
    // The callback is copied into the returned class because it runs later, when the package is
    // written. It follows the Mesh default and may be empty; calling an empty std::function would
    // throw, hence the check.
    return {std::move(name), std::move(super), [more](t::PropertyWriter& p, t::PackageWriter& w) {
                p.add_object("Mesh", mesh_import(w, "Gun"));
                if (more)
                    more(p, w);
            }};
}

WeaponInstall::WeaponInstall(const Classes& mod)
{
    // The order matters: the packages must be on disk before the set is opened, and the class
    // index is built from the opened set. The test's classes go into a package of their own, so
    // deriving from a base class crosses a package border.
    t::InstallWriter(dir.path())
        .package("System", "BHBase.u", script_package(base_classes()))
        .package("System", "BHMod.u", script_package(mod))
        .package("Animations", "BHWeaponMeshes.ukx", mesh_package())
        .package("Textures", "WeaponSkins.utx", skins_package())
        .package("Textures", "BleakhavenWeapons.utx", reticle_package());
    set = pkg_assets::package_set::open(dir.path());
    classes = pkg_assets::class_defaults::build_class_index(set);
}

PackageObject WeaponInstall::cls(std::string_view path) const
{
    auto found = pkg_assets::package_set::find_object_by_path(set, path, "Class");
    // An unknown path throws with its name, so a misspelt class stops the test here and not in a
    // reader further on.
    if (!found)
        throw std::runtime_error("no class " + std::string(path));
    return *found;
}

std::expected<WeaponDef, std::string> WeaponInstall::read(std::string_view path,
                                                          const std::optional<PackageObject>& sleeve)
{
    // The loaded meshes, images and materials go into the install's own stores, which is why this
    // method is not const. A failed read comes back as an error text and does not throw.
    return load::read_weapon_class(set, classes, path, sleeve, stores);
}

FireMode WeaponInstall::fire(std::string_view path) const
{
    // The class is looked up through cls, so an unknown path throws before the reader is called.
    return load::read_fire_mode(set, classes, cls(path));
}

} // namespace weapons::weapon::testing
