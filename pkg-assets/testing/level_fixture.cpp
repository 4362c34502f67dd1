/*
 * Sets up a small install with one script package and one map, then opens it for tests.
 * level_script_classes lists classes with their supers and defaults, level_script_package turns
 * such a list into package bytes, and LevelInstall writes both packages to a temporary folder
 * before loading them. The class list and the package share one convention: the mesh RockMesh is
 * export 1, and defaults refer to it by that number.
 */
#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <map>
#include <stdexcept>

namespace pkg_assets::testing {
namespace {

// Every property a default block below may hold, declared once on Actor.
const std::vector<std::pair<std::string, std::string>> declared_names = {
    {"DrawType", "ByteProperty"}, {"bCollideActors", "BoolProperty"}, {"bBlockActors", "BoolProperty"},
    {"bBlockNonZeroExtentTraces", "BoolProperty"}, {"bBlockZeroExtentTraces", "BoolProperty"},
    {"bWorldGeometry", "BoolProperty"}, {"StaticMesh", "ObjectProperty"}, {"Skins", "ArrayProperty"},
    {"LightType", "ByteProperty"}, {"LightBrightness", "FloatProperty"}, {"Rotation", "StructProperty"},
    {"bClassBlocker", "BoolProperty"}, {"BlockedClasses", "ArrayProperty"}, {"AmbientBrightness", "ByteProperty"},
    {"AmbientHue", "ByteProperty"}, {"AmbientSaturation", "ByteProperty"}, {"Brightness", "FloatProperty"},
    {"bHidden", "BoolProperty"}, {"Health", "IntProperty"}, {"MoveTime", "FloatProperty"},
    {"InitialState", "NameProperty"}, {"CollisionRadius", "FloatProperty"},
};

// Put before the defaults of each class, so a reader has to find the property list behind other
// bytes.
const ByteVec junk{0x7F, 0x7F, 0x7F, 0x2A};

} // namespace

// Holds the elements alone; the caller passes their number to add_array, and the two must agree.
ByteVec ref_elements(const std::vector<std::int32_t>& refs)
{
    ByteWriter w;
    for (const std::int32_t ref : refs)
        w.compact(ref);
    return w.take();
}

// A class can name as super only one listed above it, or level_script_package throws. A new
// property in a default block belongs in declared_names too, which is put on Actor alone.
std::vector<ScriptClass> level_script_classes()
{
    auto none = [](PropertyWriter&, PackageWriter&) {};
    auto static_mesh_actor = [](PropertyWriter& p, PackageWriter&) {
        p.add_byte("DrawType", 8).add_bool("bCollideActors", true).add_bool("bBlockActors", true);
        p.add_bool("bBlockNonZeroExtentTraces", true).add_bool("bBlockZeroExtentTraces", true);
        p.add_bool("bWorldGeometry", true);
    };
    // RockMesh is the script package's first export.
    auto rock = [](PackageWriter&) { return 1; };
    return {
        {"Actor", "", none},
        {"StaticMeshActor", "Actor", static_mesh_actor},
        {"DefaultMeshActor", "StaticMeshActor",
         [rock](PropertyWriter& p, PackageWriter& w) {
             p.add_object("StaticMesh", rock(w)).add_array("Skins", 1, ref_elements({rock(w)}));
         }},
        {"NoDrawMesh", "Actor", none},
        {"Mover", "Actor",
         [](PropertyWriter& p, PackageWriter&) {
             p.add_byte("DrawType", 8).add_bool("bCollideActors", true).add_bool("bBlockActors", true);
             p.add_float("MoveTime", 3.0f);
         }},
        {"BHDoorMover", "Mover", none},
        {"BHTraderDoor", "BHDoorMover", none},
        {"BHGlassMover", "Mover", none},
        {"BHDECO_Smashable", "StaticMeshActor", none},
        {"BH_GnomeSmashable", "BHDECO_Smashable", [](PropertyWriter& p, PackageWriter&) { p.add_int("Health", 7); }},
        {"Pickup", "Actor",
         [rock](PropertyWriter& p, PackageWriter& w) {
             p.add_object("StaticMesh", rock(w)).add_byte("DrawType", 8);
         }},
        {"AmmoPickup", "Pickup", none},
        {"BHRandomSpawn", "Actor", none},
        {"PlayerStart", "Actor", [](PropertyWriter& p, PackageWriter&) { p.add_rotator("Rotation", 0, 16384, 0); }},
        {"PathNode", "Actor", none},
        {"MyPathNode", "PathNode", none},
        {"Light", "Actor",
         [](PropertyWriter& p, PackageWriter&) { p.add_byte("LightType", 1).add_float("LightBrightness", 64.0f); }},
        {"TriggerLight", "Light", none},
        {"Projector", "Actor", none},
        {"FluidSurfaceInfo", "Actor", none},
        {"BHUseTrigger", "Actor", none},
        {"BH_Slot_Machine", "Actor", none},
        {"BH_BreakerBoxNPC", "StaticMeshActor", none},
        {"BlockingVolume", "Actor",
         [](PropertyWriter& p, PackageWriter&) {
             p.add_bool("bCollideActors", true).add_bool("bBlockActors", true);
             p.add_bool("bBlockNonZeroExtentTraces", true);
         }},
        {"ClassBlockingVolume", "BlockingVolume",
         [rock](PropertyWriter& p, PackageWriter& w) {
             // The entry reuses the RockMesh export, so the array holds a valid reference that is
             // not a class.
             p.add_bool("bClassBlocker", true).add_array("BlockedClasses", 1, ref_elements({rock(w)}));
         }},
        {"Brush", "Actor", none},
        {"ZoneInfo", "Actor",
         [](PropertyWriter& p, PackageWriter&) {
             p.add_byte("AmbientBrightness", 32).add_byte("AmbientHue", 0).add_byte("AmbientSaturation", 255);
         }},
        {"LevelInfo", "ZoneInfo", [](PropertyWriter& p, PackageWriter&) { p.add_float("Brightness", 1.5f); }},
        {"TerrainInfo", "Actor", none},
    };
}

ByteVec level_script_package(const std::vector<ScriptClass>& classes)
{
    PackageWriter w;
    // Must stay the first export: references are one-based, so it gets 1, the number the default
    // blocks use.
    w.add_export({.class_ref = w.import_class("Engine", "StaticMesh"), .name = "RockMesh", .data = {0}});
    std::map<std::string, std::int32_t, std::less<>> refs;
    for (const ScriptClass& cls : classes) {
        PropertyWriter defaults(w);
        // An empty function is allowed and gives an empty property list.
        if (cls.defaults)
            cls.defaults(defaults, w);
        // 0 is the null reference, kept for a class without a super.
        std::int32_t super = 0;
        if (!cls.super.empty()) {
            // For Mover, with super Actor, the lookup works because an earlier turn of the loop
            // stored Actor.
            const auto found = refs.find(cls.super);
            if (found == refs.end())
                throw std::invalid_argument("super class must come first: " + cls.super);
            super = found->second;
        }
        ScriptClassSpec spec{.name = cls.name, .super_ref = super, .defaults = defaults.bytes(), .junk_prefix = junk};
        spec.declared = cls.declared;
        // Matched by the exact name, so a list without an Actor class gets just the declarations
        // its own entries carry.
        if (cls.name == "Actor")
            spec.declared.insert(spec.declared.end(), declared_names.begin(), declared_names.end());
        refs[cls.name] = add_script_class(w, spec);
    }
    return w.build();
}

// make_map fills the builder, and the finished bytes go to Maps/Test.rom. Both packages are on
// disk before package_set::open runs on the folder, and the class index and the map then come from
// that same set.
LevelInstall::LevelInstall(const std::function<void(LevelBuilder&)>& make_map,
                           const std::vector<ScriptClass>& script_classes)
{
    InstallWriter install(dir.path());
    install.package("System", "Engine.u", level_script_package(script_classes));
    PackageWriter map_writer;
    LevelBuilder level(map_writer);
    make_map(level);
    install.package("Maps", "Test.rom", map_writer.build());
    set = package_set::open(dir.path());
    classes = class_defaults::build_class_index(set);
    // Looked up by the file name without folder or extension.
    map = package_set::load_package(set, "Test");
    if (!map)
        throw std::runtime_error("the test map did not load");
}

} // namespace pkg_assets::testing
