/*
 * Builds small game installs on disk from test specs and opens them as a package set. Helpers turn
 * script classes, a zed mesh, two static meshes and two sounds into package bytes. The ZedInstall
 * constructor writes them into its temporary directory, then opens the set there and builds the
 * class index from that set, so files have to be written before the set is opened. Classes refer
 * to the mesh by package and object name, which must match what the mesh package holds. Tests then
 * fetch classes by path.
 */
#include "zed_fixture.hpp"

#include "pkg_assets_testing/asset_builders.hpp"

#include <stdexcept>

namespace zeds::testing {
namespace {

ByteVec script_package(const std::vector<t::ScriptPackageClass>& classes)
{
    t::PackageWriter writer;
    t::add_script_classes(writer, classes);
    return writer.build();
}

// "Piece": a box with one section of twelve triangles; "Empty": its one section has none.
ByteVec piece_mesh_package()
{
    t::PackageWriter writer;
    std::vector<std::pair<std::int32_t, t::StaticMeshSpec>> meshes;
    for (const char* name : {"Piece", "Empty"}) {
        t::StaticMeshSpec mesh;
        mesh.box = {-1, -1, -1, 1, 1, 1};
        mesh.vertices = {{-1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
        mesh.uv_streams = {{{0, 0}, {1, 0}, {0, 1}}};
        mesh.indices = {0, 1, 2};
        // The three indices make one triangle, and the section counts 1 for "Piece" and 0 for
        // "Empty". The geometry is otherwise the same, so the count alone makes the second mesh
        // empty.
        mesh.sections = {{0, static_cast<std::uint16_t>(std::string(name) == "Piece" ? 1 : 0)}};
        const std::int32_t ref =
            writer.add_export({.class_ref = writer.import_class("Engine", "StaticMesh"), .name = name});
        meshes.emplace_back(ref, std::move(mesh));
    }
    const ByteVec properties = t::PropertyWriter(writer).bytes();
    std::vector<std::int32_t> refs;
    // The refs keep the order of meshes, because the callback below uses its export number as an
    // index into that list.
    for (const auto& [ref, mesh] : meshes)
        refs.push_back(ref);
    // A mesh body depends on the offset it is written at, so it is built on demand here. The
    // callback only reads the specs and can run again for the same export.
    return t::build_two_pass(writer, refs, [&](std::size_t which, std::size_t offset) {
        return t::concat({properties, t::static_mesh_body(meshes[which].second, properties.size(), offset)});
    });
}

// Two sound objects, "ZedSounds.Moan" and "ZedSounds.Growl", for references to resolve to.
ByteVec sound_objects_package()
{
    t::PackageWriter writer;
    for (const char* name : {"Moan", "Growl"})
        writer.add_export({.class_ref = writer.import_class("Engine", "Sound"), .name = name,
                           .data = t::PropertyWriter(writer).bytes()});
    return writer.build();
}

} // namespace

t::ZedMeshSpec default_zed_mesh()
{
    t::ZedMeshSpec spec;
    spec.mesh = "Zed";
    spec.tags = {{"HeadTag", "CHR_Head"}};
    for (const char* walk : {"WalkF", "WalkB", "WalkL", "WalkR"})
        spec.sequences.push_back({.name = walk, .frames = 8, .rate = 16, .spine_swing = 0.3f});
    spec.sequences.push_back({.name = "Idle"});
    // One root height for each of the five frames: the lowest, -5, is reached at frame 2 and held
    // through frame 3.
    spec.sequences.push_back({.name = "KnockDown", .frames = 5, .root_heights = {0, -3, -5, -5, -2}});
    spec.sequences.push_back({.name = "Claw", .frames = 10, .notifies = {{"ClawDamageTarget", 5}}});
    spec.sequences.push_back({.name = "DoorBash", .frames = 10, .notifies = {{"DoorBashHit", 6}, {"Step", 1.5f}}});
    spec.sequences.push_back({.name = "MeleeClaw", .notifies = {{"ClawDamageTarget", 2}}});
    // The second notify has the same name in lower case, so both count as hits only where names
    // are compared without regard to case.
    spec.sequences.push_back({.name = "MeleeImpale", .notifies = {{"ClawDamageTarget", 1}, {"clawdamagetarget", 3}}});
    spec.sequences.push_back({.name = "GoreAttack1", .frames = 12, .rate = 24});
    return spec;
}

void zed_mesh_default(t::PropertyWriter& p, t::PackageWriter& w, const char* mesh)
{
    // The package import comes first because the mesh import needs its index as the outer object.
    const std::int32_t package = w.add_import({"Core", "Package", 0, "ZedMeshes"});
    p.add_object("Mesh", w.add_import({"Engine", "SkeletalMesh", package, mesh}));
}

ZedInstall::ZedInstall(const ZedInstallSpec& spec)
{
    t::InstallWriter install(dir.path());
    install.package("System", "BHChar.u", script_package(spec.classes))
        .package("Animations", "ZedMeshes.ukx", t::zed_package(spec.mesh))
        .package("StaticMeshes", "PieceMeshes.usx", piece_mesh_package())
        .package("Sounds", "ZedSounds.uax", sound_objects_package());
    // The optional packages are left out when they have no classes, so a plain install has no
    // "BHMod" or "QVEffects" at all.
    if (!spec.mod_classes.empty())
        install.package("System", "BHMod.u", script_package(spec.mod_classes));
    if (!spec.effect_classes.empty())
        install.package("System", "QVEffects.u", script_package(spec.effect_classes));
    if (spec.karma)
        install.file("KarmaData/BH_Characters_Fenn.ka", *spec.karma);
    set = pkg_assets::package_set::open(dir.path());
    classes = pkg_assets::class_defaults::build_class_index(set);
}

pkg_assets::package::PackageObject ZedInstall::cls(std::string_view path) const
{
    auto found = pkg_assets::package_set::find_object_by_path(set, path, "Class");
    // Throwing with the path makes a mistyped class name fail at the lookup, before an empty
    // result is dereferenced.
    if (!found)
        throw std::runtime_error("no class " + std::string(path));
    return *found;
}

} // namespace zeds::testing
