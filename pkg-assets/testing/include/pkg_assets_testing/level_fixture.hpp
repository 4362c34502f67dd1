#pragma once
// A served-game install for level tests: a script package "Engine" with the
// actor class tree the level readers test against (defaults included), and a
// map package built by the caller with a LevelBuilder.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_builder.hpp"

#include <functional>
#include <string>
#include <vector>

namespace pkg_assets::testing {

struct ScriptClass {
    std::string name;
    std::string super;  // a class of the same package, or empty
    std::function<void(PropertyWriter&, PackageWriter&)> defaults;
    // Properties the class declares itself, beyond those declared on Actor:
    // (property name, property class such as "FloatProperty").
    std::vector<std::pair<std::string, std::string>> declared = {};
};

// Classes of "Engine" used by level tests:
//   Actor; StaticMeshActor (DrawType 8, collides and blocks all traces, world geometry);
//   DefaultMeshActor (StaticMesh and Skins defaults naming Engine.RockMesh); NoDrawMesh;
//   Mover (DrawType 8, collides, blocks actors); BHDoorMover; BHTraderDoor (is-a BHDoorMover);
//   BHGlassMover; BHDECO_Smashable; BH_GnomeSmashable; Pickup (StaticMesh default); AmmoPickup;
//   BHRandomSpawn; PlayerStart (Rotation default); PathNode; MyPathNode; Light (LightType 1);
//   TriggerLight; Projector; FluidSurfaceInfo; BHUseTrigger; BH_Slot_Machine; BH_BreakerBoxNPC;
//   BlockingVolume (collides and blocks); ClassBlockingVolume (bClassBlocker, BlockedClasses
//   default [RockMesh]); Brush; ZoneInfo (ambient 32, hue 0, saturation 255); LevelInfo
//   (Brightness 1.5); TerrainInfo.
std::vector<ScriptClass> level_script_classes();

// The script package bytes of those classes (every default's name declared on Actor).
ByteVec level_script_package(const std::vector<ScriptClass>& classes);

// An install holding Engine.u and the map "Test.rom" written by `make_map`, opened as a
// package set with its class index.
struct LevelInstall {
    TempDir dir;
    package_set::PackageSet set;
    class_defaults::ClassIndex classes;
    package::SharedPackage map;

    explicit LevelInstall(const std::function<void(LevelBuilder&)>& make_map,
                          const std::vector<ScriptClass>& classes = level_script_classes());
};

// Compact-index object references one after another, as array elements.
ByteVec ref_elements(const std::vector<std::int32_t>& refs);

} // namespace pkg_assets::testing
