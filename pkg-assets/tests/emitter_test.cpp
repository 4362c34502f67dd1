/*
 * Checks how particle emitter objects and the effect actors that list them are read from packages
 * into plain descriptions. Each fixture test writes two packages: Engine.u with a small class
 * hierarchy and its defaults, and FX.u with the objects under test. The fixture then opens the
 * install, builds the class index and loads FX, so finish() has to run before object() or read().
 * Expected values come from three layers: the object's own properties, the defaults along its
 * class chain, and a built-in fallback. Many cases store a value in an unexpected type to pin down
 * which layer then wins.
 */
#include "pkg_assets/emitter.hpp"

#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pkg_assets::emitter {
namespace {

using testing::ByteVec;
using testing::ExportSpec;
using testing::PackageWriter;
using testing::PropertyWriter;
using testing::ScriptClassSpec;

// Writes both ends as floats. Tests that need a range with one end missing have to build it by
// hand.
PropertyWriter range(PackageWriter& w, float min, float max)
{
    PropertyWriter r(w);
    r.add_float("Min", min).add_float("Max", max);
    return r;
}

// Engine.u: Emitter, ParticleEmitter with defaults, SpriteEmitter, SparkEmitter, BeamEmitter, MySpark.
void write_engine(testing::InstallWriter& install)
{
    PackageWriter w;
    const std::vector<std::pair<std::string, std::string>> declared = {
        {"Emitters", "ArrayProperty"},       {"LifeSpan", "FloatProperty"},
        {"AutoDestroy", "BoolProperty"},     {"CullDistance", "FloatProperty"},
        {"AutoReset", "BoolProperty"},       {"MaxParticles", "IntProperty"},
        {"StartSizeRange", "StructProperty"}, {"FadeOutFactor", "StructProperty"},
        {"Opacity", "FloatProperty"},        {"LowFrequencyPoints", "IntProperty"},
        {"Texture", "ObjectProperty"},       {"Dummy", "IntProperty"},
    };
    PropertyWriter particle(w);
    PropertyWriter size(w);
    // X is left out, so a reader has to combine the class's Y and Z with the fallback for X.
    size.add_struct_props("Y", "Range", range(w, 7, 8)).add_struct_props("Z", "Range", range(w, 9, 10));
    PropertyWriter fade(w);
    // Just one of the four components is set, which lets the tests tell a merge by component from
    // a replacement of the whole plane.
    fade.add_float("X", 0.5f);
    particle.add_int("MaxParticles", 20).add_struct_props("StartSizeRange", "RangeVector", size);
    particle.add_struct_props("FadeOutFactor", "Plane", fade).add_float("Opacity", 0.75f);
    // Used for the classes that add no relevant defaults, so values seen through them come from
    // ParticleEmitter or from the fallback.
    PropertyWriter plain(w);
    plain.add_int("Dummy", 1);
    testing::add_script_class(w, {.name = "Emitter", .declared = declared, .defaults = plain.bytes()});
    // The returned reference becomes super_ref below, so a base class has to be added before the
    // classes that extend it.
    const std::int32_t base =
        testing::add_script_class(w, {.name = "ParticleEmitter", .defaults = particle.bytes()});
    testing::add_script_class(w, {.name = "SpriteEmitter", .super_ref = base, .defaults = plain.bytes()});
    const std::int32_t spark =
        testing::add_script_class(w, {.name = "SparkEmitter", .super_ref = base, .defaults = plain.bytes()});
    // Two levels below ParticleEmitter, so its inherited defaults are found only if the whole
    // chain is followed.
    testing::add_script_class(w, {.name = "MySpark", .super_ref = spark, .defaults = plain.bytes()});
    testing::add_script_class(w, {.name = "BeamEmitter", .super_ref = base, .defaults = plain.bytes()});
    // Differs from SpriteEmitter in letter case alone and is a class of its own; it shows that the
    // emitter kind is matched with exact case.
    testing::add_script_class(w, {.name = "spriteemitter", .super_ref = base, .defaults = plain.bytes()});
    install.package("System", "Engine.u", w.build());
}

// Holds a whole install for one test. dir comes before install because install is constructed from
// its path.
struct EmitterFixture {
    testing::TempDir dir;
    testing::InstallWriter install{dir.path()};
    package_set::PackageSet set;
    class_defaults::ClassIndex index;
    package::SharedPackage fx;

    // FX.u holds emitter objects made by `add` and the effect classes.
    void finish(const std::function<void(PackageWriter&)>& add)
    {
        write_engine(install);
        PackageWriter w;
        add(w);
        install.package("System", "FX.u", w.build());
        set = package_set::open(dir.path());
        index = class_defaults::build_class_index(set);
        fx = package_set::load_package(set, "FX");
    }

    PackageObject object(std::string_view name) const
    {
        // The name must match exactly, including case. A missing name records a test failure and
        // returns export 0, so the test runs on and later checks may fail as a consequence.
        for (std::size_t i = 0; i < fx->exports.size(); ++i)
            if (package::export_name(*fx, i) == name)
                return {fx, i};
        ADD_FAILURE() << "no export " << name;
        return {fx, 0};
    }

    std::expected<ParticleEmitterDesc, std::string> read(std::string_view name)
    {
        return read_particle_emitter(set, index, object(name));
    }
};

// Adds an object whose class is an import from Engine and returns its reference, which can go
// straight into an Emitters list. The class name is not checked here, so a test can name a class
// that does not exist. Without fill the object has no properties of its own.
std::int32_t add_emitter(PackageWriter& w, std::string_view class_name, std::string_view name,
                         const std::function<void(PropertyWriter&)>& fill = {})
{
    PropertyWriter props(w);
    if (fill)
        fill(props);
    const ByteVec data = props.bytes();
    return w.add_export(ExportSpec{.class_ref = testing::import_script_class(w, "Engine", class_name),
                                   .name = std::string(name), .data = data});
}

TEST(ParticleEmitter, FallbacksAndClassDefaults)
{
    EmitterFixture f;
    f.finish([](PackageWriter& w) {
        add_emitter(w, "SpriteEmitter", "Bare");
        // Each property here is either a part of a struct or a value in another type than
        // expected, so the checks below show how merging and conversion work one property at a
        // time.
        add_emitter(w, "SpriteEmitter", "Own", [&w](PropertyWriter& p) {
            PropertyWriter size(w);
            size.add_struct_props("X", "Range", range(w, 1, 2));
            PropertyWriter fade(w);
            fade.add_int("W", 3);
            p.add_int("MaxParticles", 5).add_struct_props("StartSizeRange", "RangeVector", size);
            p.add_struct_props("FadeOutFactor", "Plane", fade).add_int("InitialParticlesPerSecond", 3);
            p.add_byte("ParticlesPerSecond", 7).add_int("Opacity", 2).add_bool("SecondsBeforeInactive", true);
            // Built in place because range() would also write Max, and this case needs it absent.
            p.add_struct_props("LifetimeRange", "Range", [&w] {
                PropertyWriter r(w);
                r.add_float("Min", 1);
                return r;
            }());
        });
    });
    const auto bare = f.read("Bare");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->kind, ParticleEmitterKind::Sprite);
    EXPECT_EQ(bare->name, "Bare");
    EXPECT_EQ(bare->max_particles, 20) << "from ParticleEmitter's defaults";
    // Neither the object nor its classes set this, so both ends are the fallback 4. Compare the
    // "Own" object below, where a range that is present but lacks Max gets 0 there and not 4.
    EXPECT_EQ(bare->lifetime_range, (MinMax{4, 4}));
    EXPECT_EQ(bare->seconds_before_inactive, 1.0f);
    EXPECT_EQ(bare->add_location_from_other_emitter, -1);
    EXPECT_EQ(bare->damping_factor_range[2], (MinMax{1, 1}));
    // Two layers meet in one value: X is the fallback 100, while Y and Z come from
    // ParticleEmitter.
    EXPECT_EQ(bare->start_size_range, (MinMax3{MinMax{100, 100}, MinMax{7, 8}, MinMax{9, 10}}));
    EXPECT_EQ(bare->scale_size_by_velocity_multiplier, (Vec3{1, 1, 1}));
    EXPECT_EQ(bare->scale_size_by_velocity_max, 10000000.0f);
    EXPECT_EQ(bare->color_multiplier_range[0], (MinMax{1, 1}));
    EXPECT_EQ(bare->opacity, 0.75f);
    EXPECT_EQ(bare->fade_out_factor, (Plane{0.5f, 1, 1, 1}));
    EXPECT_EQ(bare->fade_in_factor, (Plane{1, 1, 1, 1}));
    EXPECT_EQ(bare->projection_normal, (Vec3{0, 0, 1}));
    EXPECT_FALSE(bare->texture || bare->static_mesh || bare->beam);
    EXPECT_TRUE(bare->size_scale.empty());

    const auto own = f.read("Own");
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(own->max_particles, 5);
    EXPECT_EQ(own->start_size_range, (MinMax3{MinMax{1, 2}, MinMax{7, 8}, MinMax{9, 10}})) << "axes merge";
    // X is 0.5 from the class, Y and Z are the fallback 1, and W is the object's own 3, stored as
    // an int.
    EXPECT_EQ(own->fade_out_factor, (Plane{0.5f, 1, 1, 3})) << "components merge";
    EXPECT_EQ(own->initial_particles_per_second, 3.0f) << "an int reads as a float";
    EXPECT_EQ(own->particles_per_second, 7.0f) << "a byte reads as a float";
    // The own value replaces the class's 0.75 and is not limited to 1.
    EXPECT_EQ(own->opacity, 2.0f);
    EXPECT_EQ(own->seconds_before_inactive, 1.0f) << "a bool hides nothing but gives the fallback";
    EXPECT_EQ(own->lifetime_range, (MinMax{1, 0})) << "a range without Max has max 0";
}

TEST(ParticleEmitter, KindsTexturesAndBeams)
{
    EmitterFixture f;
    f.finish([](PackageWriter& w) {
        add_emitter(w, "MySpark", "Derived");
        add_emitter(w, "spriteemitter", "Lower");
        // Two nested imports: the inner one names the package "Gone", the outer one a texture
        // inside it. No such package is installed, so the reference cannot be resolved.
        const std::int32_t missing = w.add_import({"Engine", "Texture", w.add_import({"Core", "Package", 0, "Gone"}), "T"});
        const std::int32_t local = w.add_export(ExportSpec{.class_ref = w.import_class("Engine", "Texture"), .name = "Spark",
                                                           .data = PropertyWriter(w).bytes()});
        add_emitter(w, "SpriteEmitter", "Textured", [=](PropertyWriter& p) {
            p.add_object("Texture", local).add_object("StaticMesh", missing);
        });
        add_emitter(w, "BeamEmitter", "Beam", [&w](PropertyWriter& p) {
            PropertyWriter tagged(w);
            // The two end points differ in what they leave out: the first has no Offset, the
            // second has no Weight and a tag of "None".
            tagged.add_name("ActorTag", "MyTAG").add_float("Weight", 2);
            PropertyWriter none(w);
            PropertyWriter offset(w);
            offset.add_struct_props("Z", "Range", range(w, -1, 1));
            none.add_name("actortag", "None").add_struct_props("Offset", "RangeVector", offset);
            // LowFrequencyPoints is stored as a byte and HighFrequencyPoints as a float, both with
            // the value 5. The byte is accepted as a count, but the float is not and yields the
            // fallback 10.
            p.add_struct_array("BeamEndPoints", {tagged, none}).add_byte("LowFrequencyPoints", 5);
            p.add_float("HighFrequencyPoints", 5);
        });
        add_emitter(w, "SpriteEmitter", "NotBeam", [](PropertyWriter& p) { p.add_float("BeamTextureUScale", 4); });
    });
    const auto derived = f.read("Derived");
    ASSERT_TRUE(derived) << derived.error();
    // The kind follows the object's own class name, not its ancestors; the name is kept in
    // other_class for kinds that have no entry of their own.
    EXPECT_EQ(derived->kind, ParticleEmitterKind::Other);
    EXPECT_EQ(derived->other_class, "MySpark");
    EXPECT_EQ(derived->max_particles, 20) << "the whole chain's defaults";
    EXPECT_EQ(f.read("Lower")->kind, ParticleEmitterKind::Other);

    const auto textured = f.read("Textured");
    ASSERT_TRUE(textured) << textured.error();
    ASSERT_TRUE(textured->texture_path);
    EXPECT_TRUE(properties::eq_ignore_case(*textured->texture_path, "FX.Spark")) << *textured->texture_path;
    // An unresolved mesh leaves the field empty and does not fail the emitter, unlike an
    // unresolved entry in an Emitters list.
    EXPECT_FALSE(textured->static_mesh) << "a package that is not installed";
    EXPECT_FALSE(textured->static_mesh_path);

    const auto beam = f.read("Beam");
    ASSERT_TRUE(beam && beam->beam);
    const BeamSettings& b = *beam->beam;
    EXPECT_EQ(b.low_frequency_points, 5);
    EXPECT_EQ(b.high_frequency_points, 10) << "a float count gives the fallback";
    EXPECT_EQ(b.beam_texture_u_scale, 1.0f);
    EXPECT_EQ(b.branch_hf_points_range, (MinMax{0, 1000}));
    EXPECT_EQ(b.branch_emitter, -1);
    ASSERT_EQ(b.beam_end_points.size(), 2u);
    // Tags are lowercased when read, and the name "None" becomes an empty tag.
    EXPECT_EQ(b.beam_end_points[0].tag, "mytag");
    EXPECT_EQ(b.beam_end_points[0].weight, 2.0f);
    EXPECT_EQ(b.beam_end_points[1].tag, "");
    EXPECT_EQ(b.beam_end_points[1].offset[2], (MinMax{-1, 1}));
    // A missing axis is 0 here, whereas StartSizeRange falls back to 100 for a missing axis.
    EXPECT_EQ(b.beam_end_points[1].offset[0], (MinMax{0, 0}));
    // The object does have a beam property, but its class is SpriteEmitter, so no beam settings
    // are made.
    EXPECT_FALSE(f.read("NotBeam")->beam);
}

// Packs the references as compact indices without a count. The count is given separately, which
// lets tests declare more or fewer elements than the bytes hold.
ByteVec refs_bytes(const std::vector<std::int32_t>& refs)
{
    testing::ByteWriter b;
    for (const std::int32_t r : refs)
        b.compact(r);
    return b.take();
}

TEST(EmitterActors, ClassAndObjectReaders)
{
    EmitterFixture f;
    f.finish([](PackageWriter& w) {
        const std::int32_t first = add_emitter(w, "SpriteEmitter", "First");
        const std::int32_t second = add_emitter(w, "BeamEmitter", "Second");
        // Its data is a single byte that cannot be read as a property list, so the object exists
        // but reading it fails.
        const std::int32_t broken = w.add_export(ExportSpec{.class_ref = testing::import_script_class(w, "Engine", "SpriteEmitter"),
                                                            .name = "Broken", .data = {0xFF}});
        const std::int32_t emitter_class = testing::import_script_class(w, "Engine", "Emitter");
        PropertyWriter good(w);
        // The 0 in the middle is a null reference. It is skipped and not reported, so three
        // elements give two emitters.
        good.add_array("Emitters", 3, refs_bytes({first, 0, second})).add_float("LifeSpan", 2.5f);
        good.add_bool("AutoDestroy", true).add_int("CullDistance", 9);
        testing::add_script_class(w, {.name = "MyEffect", .super_ref = emitter_class, .defaults = good.bytes()});
        PropertyWriter bad(w);
        bad.add_array("Emitters", 3, refs_bytes({first, 0, broken}));
        testing::add_script_class(w, {.name = "BadEffect", .super_ref = emitter_class, .defaults = bad.bytes()});
        // A list that is present with no elements is a valid effect without emitters, while NoList
        // below has no list at all and is an error.
        PropertyWriter empty(w);
        empty.add_array("Emitters", 0, {});
        testing::add_script_class(w, {.name = "EmptyEffect", .super_ref = emitter_class, .defaults = empty.bytes()});
        PropertyWriter none(w);
        none.add_float("LifeSpan", 1);
        testing::add_script_class(w, {.name = "NoList", .super_ref = emitter_class, .defaults = none.bytes()});
        PropertyWriter lost(w);
        lost.add_array("Emitters", 1, refs_bytes({w.add_import({"Engine", "SpriteEmitter", 0, "Nowhere"})}));
        testing::add_script_class(w, {.name = "LostEffect", .super_ref = emitter_class, .defaults = lost.bytes()});
        // Placed actors of MyEffect: one with a list of its own, one with a list of another kind.
        const std::int32_t my_effect = testing::import_script_class(w, "FX", "MyEffect");
        PropertyWriter own(w);
        // The count says 5 but the bytes hold one reference, and LifeSpan is an int where the
        // class has a float.
        own.add_array("Emitters", 5, refs_bytes({second})).add_int("LifeSpan", 5).add_bool("AutoReset", true);
        w.add_export(ExportSpec{.class_ref = my_effect, .name = "Placed", .data = own.bytes()});
        PropertyWriter odd(w);
        odd.add_int("Emitters", 3);
        w.add_export(ExportSpec{.class_ref = my_effect, .name = "Odd", .data = odd.bytes()});
    });
    struct Case {
        const char* path;
        std::string want; // error text, or the emitter names joined
    };
    const Case cases[] = {
        {"FX.MyEffect", "First,Second"},
        {"FX.myeffect", "First,Second"},
        {"FX.EmptyEffect", ""},
        {"FX", "class path must be Package.Class"},
        {"Nope.MyEffect", "package not found"},
        {"FX.MyEffect.Sub", "class not found"},
        {"FX.NoList", "no Emitters default"},
        {"FX.LostEffect", "emitter 0 not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto desc = emitter_class_defaults_full(f.set, f.index, c.path);
        std::string got;
        if (!desc) {
            got = desc.error();
        } else {
            // Joining the names checks number and order at once. An empty list gives "", which no
            // error text equals.
            std::vector<std::string> names;
            for (const ParticleEmitterDesc& e : desc->emitters)
                names.push_back(e.name);
            got = fmt::format("{}", fmt::join(names, ","));
        }
        EXPECT_EQ(got, c.want);
    }
    const auto bad = emitter_class_defaults_full(f.set, f.index, "FX.BadEffect");
    ASSERT_FALSE(bad);
    // The null at position 1 still counts, so the broken emitter is number 2. Just the start is
    // compared, as the rest depends on where in the data reading stopped.
    EXPECT_TRUE(bad.error().starts_with("emitter 2: at byte")) << bad.error();

    const auto effect = emitter_class_defaults_full(f.set, f.index, "FX.MyEffect");
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->name, "FX.MyEffect");
    EXPECT_EQ(effect->life_span, 2.5f);
    EXPECT_TRUE(effect->auto_destroy);
    EXPECT_EQ(effect->cull_distance, 0.0f) << "an int CullDistance reads 0";

    const auto placed = emitter_class_defaults(f.set, f.index, f.fx, f.object("Placed").index);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->name, "Placed");
    ASSERT_EQ(placed->emitters.size(), 1u) << "count 5 but one readable element";
    EXPECT_EQ(placed->emitters[0].name, "Second");
    // The own value hides the class's 2.5 even though it has the wrong type, so the result is 0.
    // The Emitters list behaves differently: for "Odd" below, a value of the wrong type falls back
    // to the class list.
    EXPECT_EQ(placed->life_span, 0.0f) << "LifeSpan stored as the integer 5";
    EXPECT_TRUE(placed->auto_reset);
    EXPECT_TRUE(placed->auto_destroy) << "from the class";

    const auto odd = emitter_class_defaults(f.set, f.index, f.fx, f.object("Odd").index);
    ASSERT_TRUE(odd) << odd.error();
    EXPECT_EQ(odd->emitters.size(), 2u) << "an own value of another kind takes the class list";
    // An export index past the end of the package is reported as an error.
    EXPECT_FALSE(emitter_class_defaults(f.set, f.index, f.fx, 100000));
}

TEST(EmitterRefs, ReadsWhatTheBytesHold)
{
    struct Case {
        const char* name;
        properties::Array array;
        std::vector<package::ObjectRef> want;
    };
    const Case cases[] = {
        {"null, export and import", {3, refs_bytes({0, 2, -1})},
         {package::ObjectRef::null(), package::ObjectRef::export_at(1), package::ObjectRef::import_at(0)}},
        {"count beyond the bytes", {0xFFFFFFFFu, refs_bytes({2})}, {package::ObjectRef::export_at(1)}},
        {"over-long index ends the list", {4, {0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, {}},
        {"fewer attempts than bytes", {1, refs_bytes({1, 2})}, {package::ObjectRef::export_at(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emitter_refs(c.array), c.want);
    }
    // A value that is not an array gives no references, the same as an empty array.
    EXPECT_TRUE(emitter_refs(properties::Int{3}).empty());
    EXPECT_EQ(indexed_emitter_error(2, "emitter class not found"), "emitter 2: emitter class not found");
}

TEST(ParticleEmitter, FailsOnUnreadableObjectsAndUnknownClasses)
{
    EmitterFixture f;
    f.finish([](PackageWriter& w) {
        // One byte is too little for a property list. The object is read directly, so its error
        // has no "emitter N: " in front.
        w.add_export(ExportSpec{.class_ref = testing::import_script_class(w, "Engine", "SpriteEmitter"), .name = "Cut",
                                .data = {0x05}});
        // The import can be written, but Engine.u has no class of this name, so the failure
        // appears when the emitter is read.
        add_emitter(w, "NoSuchEmitter", "Orphan");
    });
    const auto cut = f.read("Cut");
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("at byte ")) << cut.error();
    EXPECT_EQ(f.read("Orphan").error(), "emitter class not found");
}

} // namespace
} // namespace pkg_assets::emitter
