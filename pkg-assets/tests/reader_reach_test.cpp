// Hostile bytes that reach the readers which need resolved classes: the typed records of the
// level actor pass, the lighting inputs, particle emitters with their value readers and beam
// settings, emitter actors, class defaults from a hostile script package, and the maps of a
// terrain decoration layer. Mutants change one export at a time as well as whole files, and
// each run checks that its mutants reached the reader it is about. scripts/test also runs
// this suite under AddressSanitizer and UBSan.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/emitter.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/lightmap_build.hpp"
#include "pkg_assets/texture.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/mutation.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace pkg_assets {
namespace {

using namespace pkg_assets::testing;

// Base amounts that the tests scale: lighting and emitters use twice the export amount, and the
// script package uses half the file amount, where each mutant is written to disk and indexed
// again.
constexpr int mutants_per_export = 250;
constexpr int mutants_per_file = 1000;

// ---- level actors of every class the actor pass reads, over an install where classes resolve

struct LevelMap {
    PackageWriter writer;
    std::map<std::string, std::int32_t> actors; // object name -> export reference
    // Kept apart from the actors map because neither object becomes a typed record, and the actor
    // test requires a record for every name in that map.
    std::int32_t level_info = 0;
    std::int32_t zone = 0;
};

// Fills the writer and notes the references the tests mutate later. Objects are created before the
// properties that point at them, as a property stores the reference number returned on creation.
void build_level_map(LevelMap& map)
{
    LevelBuilder level(map.writer);
    PackageWriter& w = map.writer;
    // One small export serves as mesh, skin, sound, projector texture and list element. The
    // references to it are valid, whatever class the property would normally point to.
    const std::int32_t mesh = level.object("StaticMesh", "LocalMesh", ByteVec{0});
    // Returns a new writer on each call, so properties added for one actor don't end up in the
    // next.
    const auto with_mesh = [&] {
        PropertyWriter p = level.properties();
        p.add_object("StaticMesh", mesh).add_vector("Location", 1, 2, 3);
        return p;
    };
    // The key must equal the object name, because the tests look these keys up among the recorded
    // names. A repeated name would replace the earlier reference and leave that actor untested.
    const auto add = [&](std::string_view class_name, std::string name, const PropertyWriter& p) {
        map.actors[name] = level.actor(class_name, name, p);
    };
    PropertyWriter plain = with_mesh();
    plain.add_float("DrawScale", 2.0f).add_array("Skins", 2, ref_elements({mesh, 0})).add_name("Tag", "T");
    add("StaticMeshActor", "Plain", plain);
    PropertyWriter mover = with_mesh();
    mover.add_byte("NumKeys", 2).add_vector("KeyPos", 0, 0, 0).add_float("MoveTime", 2.0f);
    mover.add_object("OpeningSound", mesh);
    add("Mover", "Lift", mover);
    add("BHDoorMover", "Door", with_mesh());
    add("BHGlassMover", "Pane", with_mesh());
    PropertyWriter gnome = with_mesh();
    gnome.add_int("Health", 3);
    add("BH_GnomeSmashable", "Gnome", gnome);
    add("AmmoPickup", "Ammo", with_mesh());
    PropertyWriter start = level.properties();
    start.add_vector("Location", 7, 8, 9).add_rotator("Rotation", 0, 100, 0);
    add("PlayerStart", "Start", start);
    PropertyWriter lamp = level.properties();
    lamp.add_byte("LightType", 1).add_float("LightBrightness", 200.0f).add_float("LightRadius", 12.0f);
    lamp.add_byte("LightHue", 40).add_vector("Location", 0, 0, 64);
    add("Light", "Lamp", lamp);
    PropertyWriter trigger_light = level.properties();
    trigger_light.add_name("Tag", "LampTag").add_float("ChangeTime", 0.5f).add_byte("LightType", 1);
    add("TriggerLight", "Trig", trigger_light);
    PropertyWriter projector = level.properties();
    projector.add_object("ProjTexture", mesh).add_int("FOV", 30).add_vector("Location", 1, 1, 1);
    add("Projector", "Proj", projector);
    PropertyWriter fluid = level.properties();
    PropertyWriter noise(w);
    noise.add_float("Min", 1.0f).add_float("Max", 5.0f);
    // The null reference comes first here, while the "Plain" actor has it last, so both positions
    // in a skin list are covered. The six bytes of the second array match its count of 6, one byte
    // per element.
    fluid.add_array("Skins", 2, ref_elements({0, mesh})).add_array("ClampBitmap", 6, ByteVec{1, 0, 0, 0, 2, 0});
    fluid.add_struct_props("FluidNoiseStrength", "Range", noise).add_int("FluidXSize", 8);
    add("FluidSurfaceInfo", "Water", fluid);
    PropertyWriter use = level.properties();
    use.add_float("ReFireDelay", 2.0f).add_string("Message", "Weld me");
    add("BHUseTrigger", "Use", use);
    // A slot machine has no record of its own: it marks its reels.
    PropertyWriter slots = level.properties();
    // "Plain" must have been added by now: operator[] on a std::map inserts a missing key with the
    // value 0, which would store a null reference without any error.
    slots.add_object("Reels", map.actors["Plain"], 0);
    // Goes to the builder directly and not through add, so that the name stays out of the map of
    // actors expected to have a record.
    level.actor("BH_Slot_Machine", "Slots", slots);
    const std::int32_t brush = level.object("Model", "VolumeModel", ByteVec(10));
    PropertyWriter volume = level.properties();
    volume.add_object("Brush", brush).add_array("BlockedClasses", 2, ref_elements({0, mesh}));
    add("ClassBlockingVolume", "Volume", volume);
    PropertyWriter zone = level.properties();
    // The lighting test passes the same three numbers, 200, 30 and 10, to ambient_color and
    // compares the results, so both places have to change together.
    zone.add_byte("AmbientBrightness", 200).add_byte("AmbientHue", 30).add_byte("AmbientSaturation", 10);
    map.zone = level.object("ZoneInfo", "Zone1", zone);
    PropertyWriter info = level.properties();
    // The lighting test looks for exactly 2.5, which a float holds without rounding, so a plain
    // equality check works there.
    info.add_float("Brightness", 2.5f);
    map.level_info = level.object("LevelInfo", "LevelInfo0", info);
    level.level();
}

// Names of the actors that became a typed record.
std::set<std::string> recorded_names(const package::Package& p, const level::ExtractedActors& a)
{
    // Mesh actors and blocking brushes carry only an export index, so their names are looked up in
    // the package; the other records carry the object name themselves. Since this is a set, an
    // actor with several records counts once.
    std::set<std::string> names;
    for (const auto* list : {&a.mesh_actors, &a.undrawn_mesh_actors})
        for (const level::MeshActor& m : *list)
            names.emplace(package::export_name(p, m.export_index));
    for (const level::BlockingBrush& b : a.blocking_brushes)
        names.emplace(package::export_name(p, b.export_index));
    for (const auto& x : a.pickups) names.insert(x.object_name);
    for (const auto& x : a.lights) names.insert(x.object_name);
    for (const auto& x : a.projectors) names.insert(x.object_name);
    for (const auto& x : a.fluid_surfaces) names.insert(x.object_name);
    for (const auto& x : a.use_triggers) names.insert(x.object_name);
    for (const auto& x : a.player_starts) names.insert(x.object_name);
    return names;
}

// Everything the level loader reads of a map's actors and lighting inputs.
std::set<std::string> read_level(const package::SharedPackage& map, const class_defaults::ClassIndex& classes,
                                 float& brightness, std::vector<lightmap_build::AmbientColour>& zones)
{
    // The brightness and the zone colours go out through the reference parameters and are assigned
    // anew by each call. The returned names are what tells a caller which actors got through.
    const level::ExtractedActors actors = level::read_level_actors(map, classes);
    brightness = lightmap_build::level_brightness(map, classes);
    // A hand-made model with two zones, the first without an object and the second pointing at
    // "Zone1", so the colour of that export belongs at index 1. If a mutant has no export of that
    // name, zones stays empty while zone_count is still 2.
    bsp::BspModel model;
    model.zone_count = 2;
    for (std::size_t i = 0; i < map->exports.size(); ++i)
        if (package::export_name(*map, i) == "Zone1")
            model.zones = {{}, package::ObjectRef::export_at(i)};
    zones = lightmap_build::zone_ambient_colors(map, classes, model);
    (void)lightmap_build::scale_lights(actors.lights, brightness);
    return recorded_names(*map, actors);
}

// A map together with an install that defines its classes. Members are destroyed in reverse order,
// so the directory is declared before the package set that was opened on it.
struct LevelRun {
    LevelMap map;
    TempDir dir;
    package_set::PackageSet set;
    class_defaults::ClassIndex classes;

    LevelRun()
    {
        // The order is fixed: the script package must be on disk before the set is opened, and the
        // class index is built from the opened set.
        build_level_map(map);
        InstallWriter(dir.path()).package("System", "Engine.u", level_script_package(level_script_classes()));
        set = package_set::open(dir.path());
        classes = class_defaults::build_class_index(set);
    }
};

TEST(HostileReach, EveryActorRecordReadsMutatedExports)
{
    LevelRun run;
    float brightness = 0;
    std::vector<lightmap_build::AmbientColour> zones;
    const auto original = load_bytes(run.map.writer.build());
    ASSERT_TRUE(original);
    // The names from the unmutated map are the baseline. Without it, an actor that never gets a
    // record would look like a reader that rejects each mutant.
    const std::set<std::string> all = read_level(*original, run.classes, brightness, zones);
    for (const auto& [name, ref] : run.map.actors) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(all.contains(name)) << "the unmutated map records every actor";
        std::size_t reached = 0;
        for_each_export_mutation(run.map.writer, ref, 1000 + static_cast<std::uint64_t>(ref), mutants_per_export,
                                 [&](const ByteVec& bytes) {
                                     const auto map = load_bytes(bytes);
                                     // A mutant that doesn't load is skipped by the short circuit.
                                     // One that loads counts only if this actor is still recorded,
                                     // since the untouched actors would otherwise make any mutant
                                     // look like a hit. The values themselves aren't checked.
                                     if (map && read_level(*map, run.classes, brightness, zones).contains(name))
                                         ++reached;
                                 });
        EXPECT_GT(reached, 0u) << "no mutant of the actor's data became its record";
    }
    std::size_t whole = 0;
    for_each_mutation(run.map.writer.build(), 77, mutants_per_file, [&](std::span<const std::uint8_t> mutant) {
        const auto map = load_bytes(ByteVec(mutant.begin(), mutant.end()));
        // Here a mutation can hit any part of the file, the tables included, so one surviving
        // record of any actor is enough.
        if (map && !read_level(*map, run.classes, brightness, zones).empty())
            ++whole;
    });
    EXPECT_GT(whole, 0u);
}

TEST(HostileReach, LightingInputsReadMutatedLevelAndZoneInfo)
{
    LevelRun run;
    // Computed by the same function the zone reader's result is compared with, so the test depends
    // on the stored inputs and not on a colour written out here.
    const auto ambient_of_zone = lightmap_build::ambient_color(200, 30, 10);
    struct Target { const char* name; std::int32_t ref; };
    for (const Target target : {Target{"level info", run.map.level_info}, Target{"zone", run.map.zone}}) {
        SCOPED_TRACE(target.name);
        std::size_t reached = 0;
        for_each_export_mutation(run.map.writer, target.ref, 31 + static_cast<std::uint64_t>(target.ref),
                                 mutants_per_export * 2, [&](const ByteVec& bytes) {
                                     const auto map = load_bytes(bytes);
                                     if (!map)
                                         return;
                                     // Both are new for each mutant, so a value left by an earlier
                                     // one can't be counted as read.
                                     float brightness = 0;
                                     std::vector<lightmap_build::AmbientColour> zones;
                                     read_level(*map, run.classes, brightness, zones);
                                     // The value stored in the mutated export, not a fallback.
                                     reached += target.ref == run.map.level_info
                                                    ? brightness == 2.5f
                                                    : zones.size() == 2 && zones[1] == ambient_of_zone;
                                 });
        EXPECT_GT(reached, 0u);
    }
}

// ---- class defaults from a hostile script package

TEST(HostileReach, ClassIndexFromAHostileScriptPackage)
{
    LevelRun run;
    const ByteVec map_bytes = run.map.writer.build();
    const std::vector<ScriptClass> classes = level_script_classes();
    const ByteVec engine = level_script_package(classes);
    // A second install, apart from the one in run, whose script package is overwritten for each
    // mutant. From run only the map bytes are used, and those stay unmutated here.
    TempDir dir;
    InstallWriter install(dir.path());
    std::size_t loaded = 0, reached = 0;
    const auto read_with = [&](std::span<const std::uint8_t> script) {
        // Each mutant replaces the same Engine.u, so the set and the index have to be made again
        // after the write. The index is built before the load is checked, which lets class
        // indexing run on packages that then fail to load.
        install.package("System", "Engine.u", ByteVec(script.begin(), script.end()));
        const auto set = package_set::open(dir.path());
        const auto index = class_defaults::build_class_index(set);
        const auto engine_package = package_set::load_package(set, "Engine");
        if (!engine_package)
            return;
        ++loaded;
        const auto map = load_bytes(map_bytes);
        float brightness = 0;
        std::vector<lightmap_build::AmbientColour> zones;
        // A mover, a light and a pickup are recorded only through their class chains.
        const auto names = read_level(*map, index, brightness, zones);
        // All three names must be present in the same run for a count of one, so a mutant that
        // breaks just one of the chains adds nothing.
        reached += names.contains("Door") && names.contains("Trig") && names.contains("Ammo");
    };
    for_each_mutation(engine, 55, mutants_per_file / 2, read_with);
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(reached, 0u);

    // One class export at a time: the script package parses and the other classes stay sound.
    std::size_t per_class = 0;
    for (const char* name : {"Actor", "Mover", "Light"}) {
        SCOPED_TRACE(name);
        const auto parsed = load_bytes(engine);
        ASSERT_TRUE(parsed);
        // Both the name and the class "Class" must match, so that another kind of export with the
        // same name isn't mutated in place of the class itself.
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < (*parsed)->exports.size(); ++i)
            if (package::export_name(**parsed, i) == name && package::export_class_name(**parsed, i) == "Class")
                index = i;
        ASSERT_TRUE(index);
        const package::Export& e = (*parsed)->exports[*index];
        // The class's own bytes, cut out of the file by the offset and size in its export entry.
        // The entry belongs to the unmutated package held by parsed, which lives until the end of
        // this pass.
        const ByteVec data(engine.begin() + static_cast<std::ptrdiff_t>(e.serial_offset),
                           engine.begin() + static_cast<std::ptrdiff_t>(e.serial_offset + e.serial_size));
        // reached keeps growing over the whole test, so the earlier value is needed to see whether
        // this class added to it.
        std::size_t before = reached;
        for_each_mutation(data, 600 + *index, mutants_per_export, [&](std::span<const std::uint8_t> mutant) {
            // Same length, so the file's tables stay valid around the mutated class.
            if (mutant.size() != data.size())
                return;
            // Starts from the intact package each time, so damage from one mutant doesn't carry
            // over to the next.
            ByteVec script = engine;
            std::copy(mutant.begin(), mutant.end(), script.begin() + static_cast<std::ptrdiff_t>(e.serial_offset));
            read_with(script);
        });
        per_class += reached > before;
    }
    // per_class counts classes and not mutants, so it is at most 3. One class with a successful
    // mutant is enough.
    EXPECT_GT(per_class, 0u);
}

// ---- particle emitters, their value readers and beam settings, emitter actors

PropertyWriter range(PackageWriter& w, float min, float max)
{
    // The writer must come from the package the range is placed in, because name indexes mean
    // nothing in another package's name table.
    PropertyWriter r(w);
    r.add_float("Min", min).add_float("Max", max);
    return r;
}

// Builds the Engine.u against which the effect package's classes resolve. ParticleEmitter is added
// before the three emitter kinds because they need its reference as their super class, and it
// alone carries the particle defaults.
ByteVec emitter_script_package()
{
    PackageWriter w;
    PropertyWriter defaults(w);
    defaults.add_int("MaxParticles", 20).add_float("Opacity", 0.75f);
    const std::vector<std::pair<std::string, std::string>> declared = {
        {"Emitters", "ArrayProperty"}, {"LifeSpan", "FloatProperty"}, {"AutoDestroy", "BoolProperty"},
        {"MaxParticles", "IntProperty"}, {"Opacity", "FloatProperty"}, {"Dummy", "IntProperty"},
    };
    // A single harmless property for the classes whose defaults don't matter to the test, so their
    // default lists aren't empty.
    PropertyWriter plain(w);
    plain.add_int("Dummy", 1);
    add_script_class(w, {.name = "Emitter", .declared = declared, .defaults = plain.bytes()});
    const std::int32_t base = add_script_class(w, {.name = "ParticleEmitter", .defaults = defaults.bytes()});
    add_script_class(w, {.name = "SpriteEmitter", .super_ref = base, .defaults = plain.bytes()});
    add_script_class(w, {.name = "MeshEmitter", .super_ref = base, .defaults = plain.bytes()});
    add_script_class(w, {.name = "BeamEmitter", .super_ref = base, .defaults = plain.bytes()});
    return w.build();
}

// The writer is kept with the references because each mutation run starts from it. The references
// are 0, which means no object, until build_effects fills them in.
struct EffectPackage {
    PackageWriter w;
    std::int32_t sprite = 0, beam = 0, actor = 0;
};

void build_effects(EffectPackage& fx)
{
    PackageWriter& w = fx.w;
    const std::int32_t texture = w.add_export({.class_ref = w.import_class("Engine", "Texture"), .name = "Spark",
                                               .data = PropertyWriter(w).bytes()});
    PropertyWriter sprite(w);
    PropertyWriter size(w);
    // This nests two levels: the size range holds X and Y, and each of those holds Min and Max.
    // Mutations can therefore hit a struct inside a struct.
    size.add_struct_props("X", "Range", range(w, 1, 2)).add_struct_props("Y", "Range", range(w, 3, 4));
    sprite.add_int("MaxParticles", 5).add_object("Texture", texture).add_struct_props("StartSizeRange", "RangeVector", size);
    sprite.add_struct_props("LifetimeRange", "Range", range(w, 1, 2)).add_float("FadeOutStartTime", 0.5f);
    sprite.add_vector("Acceleration", 0, 0, -9).add_rotator("RotationOffset", 1, 2, 3).add_bool("UseColorScale", true);
    fx.sprite = w.add_export({.class_ref = import_script_class(w, "Engine", "SpriteEmitter"), .name = "Sprite",
                              .data = sprite.bytes()});
    PropertyWriter beam(w);
    // The beam's end point list is an array of structs with one element, beside plain ints, a
    // float and a nested range, so its settings go through several value readers.
    PropertyWriter tagged(w);
    tagged.add_name("ActorTag", "Target").add_float("Weight", 2);
    beam.add_struct_array("BeamEndPoints", {tagged}).add_int("LowFrequencyPoints", 5).add_int("HighFrequencyPoints", 7);
    beam.add_float("BeamTextureUScale", 2.0f).add_struct_props("BranchHFPointsRange", "Range", range(w, 1, 3));
    fx.beam = w.add_export({.class_ref = import_script_class(w, "Engine", "BeamEmitter"), .name = "Beam",
                            .data = beam.bytes()});
    PropertyWriter actor(w);
    // The actor refers to both emitters, so they must have been exported before. When the actor
    // itself is mutated they stay intact, and a reference that survives still leads to a readable
    // emitter.
    actor.add_array("Emitters", 2, ref_elements({fx.sprite, fx.beam})).add_float("LifeSpan", 2.5f);
    actor.add_bool("AutoDestroy", true);
    fx.actor = w.add_export({.class_ref = import_script_class(w, "Engine", "Emitter"), .name = "Effect",
                             .data = actor.bytes()});
}

TEST(HostileReach, EmittersWithResolvedClassesReadMutatedData)
{
    TempDir dir;
    InstallWriter(dir.path()).package("System", "Engine.u", emitter_script_package());
    const auto set = package_set::open(dir.path());
    const auto index = class_defaults::build_class_index(set);
    EffectPackage fx;
    build_effects(fx);
    const auto reads = [&](const ByteVec& bytes, std::int32_t ref) {
        const auto p = load_bytes(bytes, "FX");
        if (!p)
            return false;
        // Export references count from 1 and indexes from 0: the sprite is the second export, so
        // reference 2 becomes index 1. The position is that of the unmutated package; a mutated
        // export table may hold something else there.
        const std::size_t i = static_cast<std::size_t>(ref - 1);
        if (ref == fx.actor) {
            const auto actor = emitter::emitter_class_defaults(set, index, *p, i);
            // An actor that reads but lists no emitters doesn't count, since the emitter readers
            // were then not shown to be reached through it.
            return actor && !actor->emitters.empty();
        }
        const auto emitter = emitter::read_particle_emitter(set, index, {*p, i});
        // A beam counts only with its beam settings read.
        return emitter && (ref != fx.beam || emitter->beam.has_value());
    };
    for (const std::int32_t ref : {fx.sprite, fx.beam, fx.actor}) {
        SCOPED_TRACE(ref);
        ASSERT_TRUE(reads(fx.w.build(), ref)) << "the unmutated object reads";
        std::size_t reached = 0;
        for_each_export_mutation(fx.w, ref, 900 + static_cast<std::uint64_t>(ref), mutants_per_export * 2,
                                 [&](const ByteVec& bytes) { reached += reads(bytes, ref); });
        EXPECT_GT(reached, 0u);
    }
    std::size_t whole = 0;
    // Whole-file mutants are judged by the sprite alone, at the index it has in the original
    // package.
    for_each_mutation(fx.w.build(), 901, mutants_per_file, [&](std::span<const std::uint8_t> mutant) {
        whole += reads(ByteVec(mutant.begin(), mutant.end()), fx.sprite);
    });
    EXPECT_GT(whole, 0u);
}

// ---- the maps of a terrain decoration layer

TEST(HostileReach, DecorationLayerMapsReadMutatedTextures)
{
    PackageWriter w;
    std::vector<std::int32_t> maps;
    // The order matters: these become exports 0, 1 and 2, and layer_maps below passes them by
    // those fixed numbers.
    for (const char* name : {"Density", "Scale", "Colour"}) {
        PropertyWriter p(w);
        // The sizes agree with the mip list that follows the properties: 2 by 2 texels with 16
        // bytes of data, four bytes for each texel.
        p.add_byte("Format", 5).add_int("USize", 2).add_int("VSize", 2);
        maps.push_back(w.add_export({.class_ref = w.import_class("Engine", "Texture"), .name = name,
                                     .data = concat({p.bytes(), mip_list({{ByteVec(16, 0x80), 2, 2}})})}));
    }
    // The set is opened on an empty directory, so the maps can only come from the package under
    // test.
    TempDir empty;
    const auto set = package_set::open(empty.path());
    const auto layer_maps = [&](const ByteVec& bytes) {
        // Three empty results stand for a package that didn't load, so a caller can index the
        // array without asking first whether loading worked.
        std::array<std::optional<texture::TopMip>, 3> none;
        const auto p = load_bytes(bytes);
        if (!p)
            return none;
        return texture::deco_layer_maps(set, *p, package::ObjectRef::export_at(0), package::ObjectRef::export_at(1),
                                        package::ObjectRef::export_at(2));
    };
    const auto unmutated = layer_maps(w.build());
    ASSERT_TRUE(unmutated[0] && unmutated[1] && unmutated[2]);
    for (std::size_t k = 0; k < maps.size(); ++k) {
        SCOPED_TRACE(k);
        std::size_t reached = 0;
        // Only the slot of the mutated texture is counted. The other two are intact and would
        // still give a map when this one was rejected.
        for_each_export_mutation(w, maps[k], 70 + k, mutants_per_export,
                                 [&](const ByteVec& bytes) { reached += layer_maps(bytes)[k].has_value(); });
        EXPECT_GT(reached, 0u);
    }
}

} // namespace
} // namespace pkg_assets
