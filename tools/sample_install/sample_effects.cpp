/*
 * Generates the visual effects of the sample install: particle textures, a script package for each
 * package named in the renderer's effect and decal tables, a casing mesh, and the spark fountain
 * and weather placed in a map. The tables supply only class names, so the words in a name decide
 * which particles or mark a class gets. Within a package, textures are imported first, then three
 * emitters are exported, and then the effect classes refer to those emitters. The other sample
 * modules add their classes to the same writer before the package is built. The engine classes
 * these objects derive from are described separately, for the caller's class list.
 */
#include "sample_effects.hpp"
#include "sample_characters.hpp"
#include "sample_hud.hpp"
#include "sample_shop.hpp"
#include "sample_trader.hpp"
#include "sample_weapons.hpp"
#include "sample_waves.hpp"
#include "sample_zeds.hpp"

#include "render/decal_classes.hpp"
#include "render/particles/effect_classes.hpp"

#include "pkg_assets_testing/script_writer.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

namespace havenrun::sample {
namespace {

// ---- textures

// 1 at the centre of the texture, falling to 0 at its edge circle.
float centre_weight(std::uint32_t x, std::uint32_t y)
{
    // Adding 0.5 samples the middle of each texel, so the pattern is symmetric about the centre.
    // In the corners the distance is about 1.41, and the clamp turns the negative weight into 0.
    const float half = TEXTURE_SIZE / 2.0f;
    const float dx = (static_cast<float>(x) + 0.5f - half) / half;
    const float dy = (static_cast<float>(y) + 0.5f - half) / half;
    return std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
}

// Rounds to the nearest byte, with the clamp first so that the cast cannot wrap: 31.9 gives 32,
// and 300 gives 255.
std::uint8_t byte_of(float value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

// Grey where a multiplied mark leaves the level as it is (the libraries double it).
constexpr std::uint8_t NEUTRAL = 127;

// ---- emitters

// A Range of two floats.
void add_range(t::PropertyWriter& p, t::PackageWriter& writer, const char* name, float min, float max)
{
    // A struct value is built in a property writer of its own and then nested under `name`; both
    // writers work on the same package writer.
    t::PropertyWriter range(writer);
    range.add_float("Min", min).add_float("Max", max);
    p.add_struct_props(name, "Range", range);
}

// Lets the calls below write each axis as a pair such as {-20, 80}.
struct Span {
    float min, max;
};

// Writes three nested levels: the named RangeVector, an X, Y and Z Range inside it, and a Min and
// Max in each.
void add_range_vector(t::PropertyWriter& p, t::PackageWriter& writer, const char* name, Span x, Span y, Span z)
{
    t::PropertyWriter axes(writer);
    for (const auto& [axis, span] : {std::pair{"X", x}, std::pair{"Y", y}, std::pair{"Z", z}}) {
        t::PropertyWriter range(writer);
        range.add_float("Min", span.min).add_float("Max", span.max);
        axes.add_struct_props(axis, "Range", range);
    }
    p.add_struct_props(name, "RangeVector", axes);
}

// One burst of particles when the effect starts, none after.
void add_burst(t::PropertyWriter& p, std::int32_t particles)
{
    // At 5000 a second, 8 particles appear within 1.6 milliseconds, which looks like a single
    // burst. Automatic spawning has to be off, as it would spread them over their lifetime, and
    // respawning has to be off or the effect would never end.
    p.add_int("MaxParticles", particles)
        .add_bool("RespawnDeadParticles", false)
        .add_bool("AutomaticInitialSpawning", false)
        .add_float("InitialParticlesPerSecond", 5000.0f);
}

// Draw styles of particles.
constexpr std::uint8_t STYLE_REGULAR = 0, STYLE_ALPHA_BLEND = 1, STYLE_TRANSLUCENT = 3;

// A short flash of sparks, added over what lies behind.
void sparks(t::PropertyWriter& p, t::PackageWriter& writer, std::int32_t spark)
{
    // The Z velocity runs from -20 to 80, so the sparks lean upward while spreading evenly
    // sideways. Translucent drawing adds colour, which suits a texture that fades to black.
    add_burst(p, 6);
    add_range(p, writer, "LifetimeRange", 0.1f, 0.2f);
    add_range_vector(p, writer, "StartSizeRange", {6, 12}, {6, 12}, {6, 12});
    add_range_vector(p, writer, "StartVelocityRange", {-60, 60}, {-60, 60}, {-20, 80});
    p.add_bool("UniformSize", true).add_bool("FadeOut", true).add_byte("DrawStyle", STYLE_TRANSLUCENT);
    p.add_object("Texture", spark);
}

// A rising, growing puff of smoke.
void smoke(t::PropertyWriter& p, t::PackageWriter& writer, std::int32_t puff)
{
    // Lives several times longer than the sparks, so in a blast the smoke is still there when the
    // flash has gone.
    add_burst(p, 8);
    add_range(p, writer, "LifetimeRange", 0.8f, 1.2f);
    add_range_vector(p, writer, "StartSizeRange", {10, 20}, {10, 20}, {10, 20});
    add_range_vector(p, writer, "StartVelocityRange", {-40, 40}, {-40, 40}, {20, 60});
    p.add_vector("Acceleration", 0.0f, 0.0f, 15.0f);
    // RelativeTime is a fraction of the particle's life and RelativeSize a factor on its starting
    // size: a puff that starts at 20 ends at 60.
    t::PropertyWriter start(writer), end(writer);
    start.add_float("RelativeTime", 0.0f).add_float("RelativeSize", 1.0f);
    end.add_float("RelativeTime", 1.0f).add_float("RelativeSize", 3.0f);
    p.add_bool("UseSizeScale", true).add_struct_array("SizeScale", {start, end});
    p.add_bool("UniformSize", true).add_bool("FadeOut", true).add_byte("DrawStyle", STYLE_ALPHA_BLEND);
    p.add_object("Texture", puff);
}

// One spent casing thrown aside, tumbling as it falls.
void casing(t::PropertyWriter& p, t::PackageWriter& writer, std::int32_t mesh)
{
    // The upward speed of 60 to 90 is soon spent against the acceleration of -950: at 90 the
    // casing climbs about 4 units in a tenth of a second, then falls for the rest of its 1.5
    // seconds. It is drawn as a solid mesh, so it sets StaticMesh where the others set Texture.
    add_burst(p, 1);
    add_range(p, writer, "LifetimeRange", 1.5f, 1.5f);
    add_range_vector(p, writer, "StartSizeRange", {1, 1}, {1, 1}, {1, 1});
    add_range_vector(p, writer, "StartVelocityRange", {40, 60}, {-10, 10}, {60, 90});
    add_range_vector(p, writer, "SpinsPerSecondRange", {1, 3}, {1, 3}, {0, 0});
    p.add_vector("Acceleration", 0.0f, 0.0f, -950.0f);
    p.add_bool("UniformSize", true).add_bool("SpinParticles", true).add_byte("DrawStyle", STYLE_REGULAR);
    p.add_object("StaticMesh", mesh);
}

// A blast has no emitter of its own: it is the sparks and the smoke together.
enum class EffectLook { sparks, smoke, blast, casing };

// A plain, case-sensitive substring search: "Hit" matches anywhere in a name, but "White" does not
// contain it.
bool names_any(std::string_view name, std::initializer_list<std::string_view> words)
{
    return std::ranges::any_of(words, [&](std::string_view word) { return name.find(word) != std::string_view::npos; });
}

// What an effect class shows, by the words of its name.
EffectLook look_of(std::string_view name)
{
    // The order of the tests settles names that hold several of the words: one with both "Shell"
    // and "Hit" is a casing, and one with both "Impact" and "Hit" is a blast.
    if (names_any(name, {"Shell"}))
        return EffectLook::casing;
    if (names_any(name, {"Explosion", "Explode", "Impact"}))
        return EffectLook::blast;
    if (names_any(name, {"Muzz", "Tracer", "Charge", "Hit", "Soul", "Deflect"}))
        return EffectLook::sparks;
    // The fallback for names with none of these words, so an effect class added to the table still
    // shows something.
    return EffectLook::smoke;
}

// The emitter objects of one script package, shared by its effect classes.
struct PackageEmitters {
    // References to exports of one package; they mean nothing in another writer, so each package
    // has its own set.
    std::int32_t sparks = 0, smoke = 0, casing = 0;

    std::vector<std::int32_t> of(EffectLook look) const
    {
        // The smoke look is handled by the default branch.
        switch (look) {
        case EffectLook::sparks: return {sparks};
        case EffectLook::blast: return {sparks, smoke};
        case EffectLook::casing: return {casing};
        default: return {smoke};
        }
    }
};

// Import references, valid only in the writer that made them. import_textures fills the fields by
// position, so their order must match its list.
struct EffectTextures {
    std::int32_t puff, spark, splat, mark;
};

// The names must be those that effect_texture_package gives its textures; `package` is the import
// reference of that package in the same writer.
EffectTextures import_textures(t::PackageWriter& writer, std::int32_t package)
{
    const auto texture = [&](const char* name) { return writer.add_import({"Engine", "Texture", package, name}); };
    return {texture("Puff"), texture("Spark"), texture("Splat"), texture("Mark")};
}

// Adds all three emitters whether or not a class of the package uses them. The results fill
// PackageEmitters by position: sparks, smoke, casing.
PackageEmitters add_emitters(t::PackageWriter& writer, const EffectTextures& textures, std::int32_t mesh)
{
    // Runs `fill` on fresh properties, then exports them as an object of the given engine class
    // and returns its reference.
    const auto emitter = [&](const char* cls, const char* name, const auto& fill) {
        t::PropertyWriter p(writer);
        fill(p);
        return writer.add_export(
            {.class_ref = writer.import_class("Engine", cls), .name = name, .data = p.bytes()});
    };
    return {emitter("SpriteEmitter", "Sparks", [&](t::PropertyWriter& p) { sparks(p, writer, textures.spark); }),
            emitter("SpriteEmitter", "Smoke", [&](t::PropertyWriter& p) { smoke(p, writer, textures.puff); }),
            emitter("MeshEmitter", "Casing", [&](t::PropertyWriter& p) { casing(p, writer, mesh); })};
}

// The emitters are shared, not copied, so changing one changes every effect class of the package
// that refers to it. AutoDestroy lets the actor go once its particles are spent, which happens
// because the bursts do not respawn.
void add_effect_class(t::PackageWriter& writer, std::string_view name, const std::vector<std::int32_t>& emitters)
{
    t::PropertyWriter defaults(writer);
    defaults.add_array("Emitters", static_cast<std::int32_t>(emitters.size()), t::ref_elements(emitters))
        .add_bool("AutoDestroy", true);
    t::add_script_class(writer, {.name = std::string(name),
                                 .super_ref = writer.import_class("Engine", "Emitter"),
                                 .defaults = defaults.bytes()});
}

// Blood and sick stay a while as splats; holes, scorches and burns are marks
// sized by their kind.
void add_decal_class(t::PackageWriter& writer, std::string_view name, const EffectTextures& textures)
{
    // Wet marks set the first element of Splats, and the others set ProjTexture instead. Kind and
    // size are judged separately, so a name with both "Blood" and "_Small" gives a splat that
    // lasts 30 seconds at scale 0.15.
    t::PropertyWriter defaults(writer);
    const bool wet = names_any(name, {"Blood", "Vomit"});
    if (wet)
        defaults.add_object("Splats", textures.splat, 0);
    else
        defaults.add_object("ProjTexture", textures.mark);
    const bool small = names_any(name, {"BulletHole", "_Small"});
    // A field of view of 1 degree projects almost in parallel, so the mark hardly changes size
    // with distance.
    defaults.add_float("LifeSpan", wet ? 30.0f : 20.0f)
        .add_float("DrawScale", small ? 0.15f : 0.6f)
        .add_int("FOV", 1)
        .add_int("MaxTraceDistance", 60)
        .add_float("PushBack", 24.0f)
        .add_bool("RandomOrient", true);
    t::add_script_class(writer, {.name = std::string(name),
                                 .super_ref = writer.import_class("Engine", "Projector"),
                                 .defaults = defaults.bytes()});
}

// Views into the renderer's tables, not copies, so they stay valid only as long as that text does.
struct PackageClasses {
    std::vector<std::string_view> effects, decals;
};

// "Package.Class" paths split by package, each class once, in table order.
std::map<std::string, PackageClasses, std::less<>> classes_by_package()
{
    std::map<std::string, PackageClasses, std::less<>> packages;
    // `member` selects the list, effects or decals, that the class joins. The path splits at the
    // first dot: "A.B" files class B under package A. Without a dot the whole path would serve as
    // both names, because npos plus one wraps to 0.
    const auto add = [&](std::string_view path, auto member) {
        const std::size_t dot = path.find('.');
        std::vector<std::string_view>& list = packages[std::string(path.substr(0, dot))].*member;
        const std::string_view name = path.substr(dot + 1);
        // Repeated rows are dropped here, since each name left in the list becomes a class of its
        // own later. The check covers one list at a time.
        if (std::ranges::find(list, name) == list.end())
            list.push_back(name);
    };
    for (const std::string_view path : render::particles::effect_class_table)
        add(path, &PackageClasses::effects);
    for (const render::decals::DecalKindRow& row : render::decals::decal_kind_table)
        add(row.decal_class, &PackageClasses::decals);
    return packages;
}

} // namespace

// Texels are in stored order: blue, green, red, alpha. The names are referred to by the emitters,
// the decals and the map functions below.
ByteVec effect_texture_package()
{
    t::PackageWriter writer;
    // Set only for Puff and Drop, whose shape lies in the alpha channel. The other textures are
    // opaque and carry their shape in colour.
    const auto alpha = [](t::PropertyWriter& p) { p.add_bool("bAlphaTexture", true); };
    add_mipped_texture(writer, "Puff", rgba8_of([](std::uint32_t x, std::uint32_t y) {
        // The power of 1.5 softens the rim: a weight of 0.25 gives an alpha of 32 where a straight
        // fall would give 64.
        return Texel{200, 200, 200, byte_of(255.0f * std::pow(centre_weight(x, y), 1.5f))};
    }), alpha);
    add_mipped_texture(writer, "Spark", rgba8_of([](std::uint32_t x, std::uint32_t y) {
        const float w = centre_weight(x, y);
        // Orange at the centre and black at the rim, where added drawing leaves the background
        // unchanged.
        return Texel{byte_of(60.0f * w), byte_of(190.0f * w), byte_of(255.0f * w), 255};
    }));
    add_mipped_texture(writer, "Flare", rgba8_of([](std::uint32_t x, std::uint32_t y) {
        // Squaring the weight gathers the light in the middle: a weight of 0.5 gives 64.
        const std::uint8_t v = byte_of(255.0f * centre_weight(x, y) * centre_weight(x, y));
        return Texel{v, v, v, 255};
    }));
    add_mipped_texture(writer, "Splat", rgba8_of([](std::uint32_t x, std::uint32_t y) {
        // The sine moves the threshold between 0.25 and 0.45 from texel to texel, which makes the
        // blot's edge ragged. Inside is dark red, and outside is the neutral grey that a
        // multiplied mark leaves unseen.
        const bool blot = centre_weight(x, y) > 0.35f + 0.1f * std::sin(static_cast<float>(x * 7 + y * 3));
        return blot ? Texel{20, 20, 90, 255} : Texel{NEUTRAL, NEUTRAL, NEUTRAL, 255};
    }));
    add_mipped_texture(writer, "Mark", rgba8_of([](std::uint32_t x, std::uint32_t y) {
        // Black at the centre, rising to the neutral grey at the rim, so the mark fades into the
        // surface without an edge: a weight of 0.5 gives 64.
        const std::uint8_t v = byte_of(NEUTRAL * (1.0f - centre_weight(x, y)));
        return Texel{v, v, v, 255};
    }));
    add_mipped_texture(writer, "Drop", rgba8_of([](std::uint32_t x, std::uint32_t) {
        // A streak four texels wide over the full height; the row is ignored and the other columns
        // are fully transparent.
        const bool streak = x >= 30 && x < 34;
        return Texel{255, 230, 210, static_cast<std::uint8_t>(streak ? 160 : 0)};
    }), alpha);
    return writer.build();
}

// Call this once `classes` already holds Projector; if it is absent, the decal properties are left
// out without an error. ParticleEmitter is appended before the two classes derived from it.
void add_effect_engine_classes(std::vector<t::ScriptClass>& classes)
{
    auto none = [](t::PropertyWriter&, t::PackageWriter&) {};
    classes.push_back(
        {"Emitter", "Actor", none,
         {{"Emitters", "ArrayProperty"}, {"AutoDestroy", "BoolProperty"}, {"LifeSpan", "FloatProperty"}}});
    classes.push_back({"ParticleEmitter", "", none});
    classes.push_back({"SpriteEmitter", "ParticleEmitter", none});
    classes.push_back({"MeshEmitter", "ParticleEmitter", none});
    classes.push_back({"xWeatherEffect", "Actor", none});
    // Looked up after the pushes above, because growing the vector can invalidate an iterator
    // taken earlier. The properties added cover those that add_decal_class sets.
    const auto projector = std::ranges::find(classes, std::string("Projector"), &t::ScriptClass::name);
    if (projector != classes.end())
        projector->declared.insert(projector->declared.end(),
                                   {{"ProjTexture", "ObjectProperty"}, {"Splats", "ObjectProperty"},
                                    {"FOV", "IntProperty"}, {"MaxTraceDistance", "IntProperty"},
                                    {"DrawScale", "FloatProperty"}, {"PushBack", "FloatProperty"},
                                    {"RandomOrient", "BoolProperty"}, {"LifeSpan", "FloatProperty"}});
}

// `meshes` and `casing_name` name the package and the static mesh that the casing emitter imports.
// Packages come out sorted by name, and only names found in the two tables get one.
std::vector<ScriptPackage> effect_script_packages(const char* meshes, const char* casing_name)
{
    std::vector<ScriptPackage> packages;
    for (const auto& [name, classes] : classes_by_package()) {
        // A new writer per package, since import and export references are indices into one
        // package. That is also why the textures, mesh and emitters are set up again each time.
        t::PackageWriter writer;
        const EffectTextures textures =
            import_textures(writer, writer.add_import({"Core", "Package", 0, EFFECT_TEXTURES}));
        const std::int32_t mesh_package = writer.add_import({"Core", "Package", 0, meshes});
        const std::int32_t mesh = writer.add_import({"Engine", "StaticMesh", mesh_package, casing_name});
        const PackageEmitters emitters = add_emitters(writer, textures, mesh);
        for (const std::string_view effect : classes.effects)
            add_effect_class(writer, effect, emitters.of(look_of(effect)));
        for (const std::string_view decal : classes.decals)
            add_decal_class(writer, decal, textures);
        // These calls add to the writer according to the package's name. The weapon classes must
        // come before the character classes, because the sample rifle builds on them.
        add_weapon_classes(writer, name);
        add_shop_classes(writer, name);
        add_hud_classes(writer, name);
        add_character_classes(writer, name);
        add_gore_classes(writer, name);
        add_projectile_classes(writer, name);
        add_game_type_classes(writer, name);
        add_trader_classes(writer, name);
        packages.push_back({name, writer.build()});
    }
    return packages;
}

t::StaticMeshSpec casing_mesh()
{
    // The single section spans 12 triangles, two for each of the box's six faces.
    t::StaticMeshSpec mesh = box_mesh({0.5f, 0.5f, 1.5f}, 0.0f);
    mesh.sections = {{0, 12}};
    return mesh;
}

// `textures` must be an import reference made by this level's own writer.
void add_map_emitter(t::LevelBuilder& level, std::int32_t textures, const t::Vec3& at, const char* tag)
{
    t::PackageWriter& writer = level.writer();
    const std::int32_t spark = writer.add_import({"Engine", "Texture", textures, "Spark"});
    auto fountain = level.properties();
    // Unlike the bursts above, dead particles respawn, so the fountain keeps running.
    fountain.add_int("MaxParticles", 40)
        .add_bool("RespawnDeadParticles", true)
        .add_bool("AutomaticInitialSpawning", true);
    add_range(fountain, writer, "LifetimeRange", 1.5f, 2.0f);
    // Equal bounds make a trigger add exactly 12 particles; the tag is the name by which a map
    // event can reach the actor.
    add_range(fountain, writer, "SpawnOnTriggerRange", 12.0f, 12.0f);
    add_range_vector(fountain, writer, "StartSizeRange", {4, 6}, {4, 6}, {4, 6});
    // Against the acceleration of -200, speeds of 120 to 180 carry the sparks 36 to 81 units up
    // and back to their start in 1.2 to 1.8 seconds, close to their lifetime.
    add_range_vector(fountain, writer, "StartVelocityRange", {-30, 30}, {-30, 30}, {120, 180});
    fountain.add_vector("Acceleration", 0.0f, 0.0f, -200.0f)
        .add_bool("UniformSize", true)
        .add_bool("FadeOut", true)
        .add_byte("DrawStyle", STYLE_TRANSLUCENT)
        .add_object("Texture", spark);
    // The emitter object must exist before the actor, whose Emitters array holds its reference.
    const std::int32_t sprite = level.object("SpriteEmitter", "FountainSparks", fountain);
    auto actor = level.properties();
    actor.add_array("Emitters", 1, t::ref_elements({sprite}))
        .add_vector("Location", at[0], at[1], at[2])
        .add_name("Tag", tag);
    level.actor("Emitter", "Fountain", actor);
}

void add_weather(t::LevelBuilder& level, std::int32_t textures, const t::Vec3& at, std::uint8_t type)
{
    t::PackageWriter& writer = level.writer();
    // Type 0 is rain; other values take the dust settings, while WeatherType still records the
    // value passed in.
    const bool rain = type == 0;
    const std::int32_t skin = writer.add_import({"Engine", "Texture", textures, rain ? "Drop" : "Puff"});
    auto weather = level.properties();
    t::PropertyWriter position(writer);
    // Both kinds spread over a square 800 units wide, and only the height differs: rain starts 200
    // to 300 up, and dust floats from 50 below to 150 above.
    for (const char* axis : {"X", "Y"}) {
        t::PropertyWriter range(writer);
        range.add_float("Min", -400.0f).add_float("Max", 400.0f);
        position.add_struct_props(axis, "Range", range);
    }
    t::PropertyWriter height(writer);
    height.add_float("Min", rain ? 200.0f : -50.0f).add_float("Max", rain ? 300.0f : 150.0f);
    position.add_struct_props("Z", "Range", height);
    weather.add_byte("WeatherType", type)
        .add_int("numParticles", rain ? 300 : 80)
        .add_struct_props("Position", "RangeVector", position)
        .add_float("maxPclEyeDist", 600.0f)
        .add_array("Skins", 1, t::ref_elements({skin}))
        .add_vector("Location", at[0], at[1], at[2]);
    // Speed and life belong together: rain covers between 200 units (400 for 0.5 seconds) and 400
    // (500 for 0.8), enough to come down from its starting height, while dust drifts 15 to 75.
    add_range(weather, writer, "Speed", rain ? 400.0f : 5.0f, rain ? 500.0f : 15.0f);
    add_range(weather, writer, "Life", rain ? 0.5f : 3.0f, rain ? 0.8f : 5.0f);
    add_range(weather, writer, "Size", rain ? 3.0f : 2.0f, rain ? 4.0f : 4.0f);
    level.actor("xWeatherEffect", rain ? "Rain" : "Dust", weather);
}

} // namespace havenrun::sample
