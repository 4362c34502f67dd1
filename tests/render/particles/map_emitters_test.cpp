/*
 * Follows emitters placed in a level through their three stages: reading the actors into a list,
 * spawning that list as effects, and firing the effects by trigger events. The trigger step is
 * tested on a hand-built effect, and loading on a generated level. The spawn and event tests skip
 * loading and put a finished list and its templates into an app. List entries and library
 * templates are joined only by the key "map:" plus the actor's name, so helpers that build either
 * side must agree on it. Expected log lines are part of what is tested.
 */
#include "base/event_log.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "render/particles/map_emitters.hpp"
#include "render/particles/plugin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace render::particles;
using pkg_assets::emitter::ParticleEmitterKind;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::LevelInstall;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;
using pkg_assets::testing::ScriptClass;
using ::testing::ElementsAre;

namespace {

// Wraps bare records as a template whose other emitter parts stay empty, which is enough for
// trigger and spawn logic that needs no materials or meshes.
std::shared_ptr<const EffectTemplate> effect_of(std::vector<EmitterRecord> records, bool auto_destroy = false,
                                                float cull_distance = 0.0f)
{
    auto effect = std::make_shared<EffectTemplate>();
    effect->class_name = "Emitter";
    effect->auto_destroy = auto_destroy;
    effect->cull_distance = cull_distance;
    // The reference is not const so that each record can be moved out of the by-value list.
    for (EmitterRecord& record : records)
        effect->emitters.push_back(EmitterTemplate{{}, std::move(record), {}, {}});
    return effect;
}

// Pairs every emitter of the template with a default state at the same index; the tests rely on
// that when they read emitters[1] as the second record.
ParticleEffect live_effect(std::shared_ptr<const EffectTemplate> tmpl)
{
    ParticleEffect effect;
    effect.random = 12345;
    // Has to run before tmpl is moved from below, since it still reads through the pointer.
    for (std::size_t k = 0; k < tmpl->emitters.size(); ++k)
        effect.emitters.push_back(EmitterState{});
    effect.effect_template = std::move(tmpl);
    return effect;
}

EmitterRecord record_named(const char* name)
{
    EmitterRecord record;
    record.name = name;
    record.kind = ParticleEmitterKind::Sprite;
    return record;
}

} // namespace

// Five emitters in one effect, so a single trigger shows each setting acting alone: one emitter's
// toggle or reset must not leak into its neighbours. The second trigger, near the end, runs on the
// state the first one left.
TEST(MapEmitterTrigger, EachEmitterTakesTheTriggerStep)
{
    EmitterRecord toggled = record_named("Toggle");
    toggled.trigger_disabled = true;
    EmitterRecord reset = record_named("Reset");
    reset.reset_on_trigger = true;
    // Ranges with equal ends make the drawn value certain whatever the random state is.
    reset.initial_delay_range = {0.5f, 0.5f};
    reset.auto_reset_time_range = {3.0f, 3.0f};
    EmitterRecord owed = record_named("Owed");
    // The half checks the rounding: 2.5 becomes 3 owed particles, and a second trigger makes it 6.
    owed.spawn_on_trigger_range = {2.5f, 2.5f};
    EmitterRecord none = record_named("None");
    EmitterRecord huge = record_named("Huge");
    // More than a 32-bit signed integer holds, so the draw has to be clamped instead of converted
    // directly.
    huge.spawn_on_trigger_range = {3e9f, 3e9f};
    ParticleEffect effect = live_effect(effect_of({toggled, reset, owed, none, huge}));
    // Gives the resetting emitter a used state, so that every field the reset clears differs from
    // its default beforehand.
    effect.emitters[1].particles.resize(4);
    effect.emitters[1].ring_slot = 3;
    effect.emitters[1].spawned = 9;
    effect.emitters[1].finished = true;
    effect.emitters[2].finished = true;
    effect.emitters[3].finished = true;
    // One below the maximum: plain addition would overflow here on the first trigger.
    effect.emitters[4].owed_trigger_spawns = std::numeric_limits<std::int32_t>::max() - 1;

    // The summary has one part per emitter, in template order, and shows the state after the step.
    EXPECT_EQ(trigger_effect(effect), "Toggle:disabled=true:reset=false:owed=0 Reset:disabled=false:reset=true:owed=0 "
                                      "Owed:disabled=false:reset=false:owed=3 None:disabled=false:reset=false:owed=0 "
                                      "Huge:disabled=false:reset=false:owed=2147483647");
    const EmitterState& r = effect.emitters[1];
    EXPECT_TRUE(r.particles.empty());
    EXPECT_EQ(r.ring_slot, 0u);
    EXPECT_EQ(r.spawned, 9u) << "the spawned count stays";
    EXPECT_FALSE(r.finished);
    EXPECT_FLOAT_EQ(r.delay, 0.5f);
    EXPECT_FLOAT_EQ(r.reset_time, 3.0f);
    EXPECT_FALSE(effect.emitters[2].finished) << "owed particles wake the emitter";
    EXPECT_TRUE(effect.emitters[3].finished) << "nothing owed: the emitter stays finished";
    // The first 38 characters end right after "owed", so only the toggle's flags are compared.
    EXPECT_EQ(trigger_effect(effect).substr(0, 38), "Toggle:disabled=false:reset=false:owed") << "flips back";
    EXPECT_EQ(effect.emitters[2].owed_trigger_spawns, 6);
    EXPECT_EQ(effect.emitters[4].owed_trigger_spawns, std::numeric_limits<std::int32_t>::max()) << "saturates";
}

namespace {

// Engine classes plus the emitter family; MyEmitter carries a class list of one sprite.
std::vector<ScriptClass> emitter_classes()
{
    // Stands for a class that writes no default properties.
    auto none = [](PropertyWriter&, PackageWriter&) {};
    std::vector<ScriptClass> classes = pkg_assets::testing::level_script_classes();
    classes.push_back({"Emitter", "Actor", none, {{"Emitters", "ArrayProperty"}, {"AutoDestroy", "BoolProperty"}}});
    classes.push_back({"NetworkEmitter", "Emitter", none});
    classes.push_back({"ParticleEmitter", "", none});
    classes.push_back({"SpriteEmitter", "ParticleEmitter", none});
    classes.push_back({"BeamEmitter", "ParticleEmitter", none});
    classes.push_back({"SkyZoneInfo", "ZoneInfo", none});
    return classes;
}

// Fills the level for the load test: three emitters that load, one without an Emitters list, one
// without a Location, and a PathNode for a beam to aim at. The expected log lines and counts in
// that test follow directly from these actors, so a change here needs a matching change there.
void emitter_map(LevelBuilder& level)
{
    PropertyWriter sprite_props = level.properties();
    sprite_props.add_int("MaxParticles", 5);
    // One sprite object is shared: four actors refer to it by this reference.
    const std::int32_t sprite = level.object("SpriteEmitter", "SpriteEmitter0", sprite_props);
    PropertyWriter beam_props = level.properties();
    PropertyWriter goal = level.properties();
    goal.add_name("ActorTag", "Goal");
    PropertyWriter gone = level.properties();
    gone.add_name("ActorTag", "Gone");
    // The value 3 is what the beam summary counts as actor=1, and the 2 comes back as sheets=[2].
    beam_props.add_byte("DetermineEndPointBy", 3).add_int("RotatingSheets", 2);
    // Goal is the tag of the actor Target below and Gone is nobody's tag, which gives one resolved
    // end point and one missing.
    beam_props.add_struct_array("BeamEndPoints", {goal, gone});
    const std::int32_t beam = level.object("BeamEmitter", "BeamEmitter0", beam_props);
    // Gives each actor its own property writer, so no property carries over from one actor to the
    // next.
    const auto actor = [&](const char* cls, const char* name, const std::function<void(PropertyWriter&)>& fill) {
        PropertyWriter p = level.properties();
        fill(p);
        return level.actor(cls, name, p);
    };
    actor("Emitter", "Emitter0", [&](PropertyWriter& p) {
        p.add_array("Emitters", 1, pkg_assets::testing::ref_elements({sprite}));
        p.add_vector("Location", 10, 20, 30).add_name("Tag", "Boom").add_rotator("Rotation", 0, 16384, 0);
    });
    // Its tag differs from the class name only in case. The load test expects no tagged report for
    // it, which makes that comparison case-insensitive.
    actor("Emitter", "Emitter1", [&](PropertyWriter& p) {
        p.add_array("Emitters", 1, pkg_assets::testing::ref_elements({sprite}));
        p.add_vector("Location", 1, 2, 3).add_name("Tag", "EMITTER");
    });
    // Counted as failed, with the reason, in the load summary.
    actor("Emitter", "Lost", [](PropertyWriter& p) { p.add_vector("Location", 0, 0, 0); });
    // Left out of the list but not counted as failed either: the summary says failed=1 and names
    // Lost alone.
    actor("Emitter", "Nowhere", [&](PropertyWriter& p) {
        p.add_array("Emitters", 1, pkg_assets::testing::ref_elements({sprite}));
    });
    // The only actor that refers to the beam, hence in_actors=1 and actors=[Net0].
    actor("NetworkEmitter", "Net0", [&](PropertyWriter& p) {
        p.add_array("Emitters", 2, pkg_assets::testing::ref_elements({sprite, beam}));
        p.add_vector("Location", 0, 0, 0);
    });
    actor("PathNode", "Target", [](PropertyWriter& p) { p.add_name("Tag", "Goal").add_vector("Location", 5, 5, 5); });
    level.level();
}

} // namespace

// Reads the generated level once, then checks the list, the log and the library the read filled,
// and last that the forget system takes the level's templates out again.
TEST(MapEmitterLoad, ReadsTheLevelsEmitterActors)
{
    const LevelInstall install(emitter_map, emitter_classes());
    const auto log = havenrun::capture_events();
    EffectLibrary library;
    // A template without the "map:" prefix, there to show that forgetting a level spares effects
    // from elsewhere.
    library.templates["BHMod.Kept"] = effect_of({});
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> standard;
    core::Assets<ModulateMaterial> modulate;
    core::Assets<BlendMaterial> blend;
    const MapEmitters list =
        read_map_emitters(install.set, install.classes, install.map, "Test", library,
                          MaterialStores{&images, &standard, &modulate, &blend});

    ASSERT_EQ(list.emitters.size(), 3u) << "Lost has no Emitters, Nowhere no Location";
    const MapEmitterEntry& first = list.emitters[0];
    EXPECT_EQ(first.key, "map:Emitter0");
    EXPECT_EQ(first.class_name, "Emitter");
    EXPECT_EQ(first.tag, "Boom");
    EXPECT_EQ(first.location, glm::vec3(10, 20, 30));
    EXPECT_EQ(first.rotation, (std::array<std::int32_t, 3>{0, 16384, 0}));
    EXPECT_FALSE(first.network);
    EXPECT_EQ(list.emitters[1].tag, "EMITTER");
    EXPECT_TRUE(list.emitters[2].network);
    // One line only: Emitter1's tag equals its class name and Net0 sets no tag.
    EXPECT_THAT(log.fields_of("map_emitter_tagged"),
                ElementsAre(::testing::StartsWith("name=Emitter0 class=Emitter tag=Boom at=(10, 20, 30) "
                                                  "auto_destroy=false auto_reset=false emitters=[SpriteEmitter0:")))
        << "a tag equal to the class name is not reported";
    EXPECT_THAT(log.fields_of("map_emitters"), ElementsAre("loaded=3 failed=1 [Lost:\"no Emitters\"]"));
    EXPECT_THAT(log.fields_of("map_beams"),
                ElementsAre("map=Test beam_emitters=1 disabled=0 in_actors=1 by_end_point=[velocity=0 distance=0 "
                            "offset=0 actor=1 trace=0 absolute=0 dynamic=0] end_points=2 actor_tags_found=1 "
                            "missing=[gone] sheets=[2] with_noise=0 with_branching=0 actors=[Net0]"));
    ASSERT_TRUE(library.templates.contains("map:Net0"));
    const EffectTemplate& net = *library.templates.at("map:Net0");
    ASSERT_EQ(net.emitters.size(), 2u);
    // An end point whose actor is missing keeps its place in the list with found=false, so indices
    // still match the authored order.
    ASSERT_EQ(net.emitters[1].end_points.size(), 2u);
    EXPECT_TRUE(net.emitters[1].end_points[0].found);
    EXPECT_EQ(net.emitters[1].end_points[0].position, glm::vec3(5, 5, 5));
    EXPECT_FALSE(net.emitters[1].end_points[1].found);

    // The checks on net come before this point, because net refers to a template that goes away
    // once the forget system drops its entry.
    core::App app;
    app.insert_resource(std::move(library));
    app.add_systems(core::Update, forget_map_emitters);
    app.update();
    std::vector<std::string> keys;
    for (const auto& [key, value] : app.world().resource<EffectLibrary>().templates)
        keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("BHMod.Kept"));
}

namespace {

// An app with the particle plugin, a network role, a map epoch and a ready list of emitters, as if
// a level had just been read. Nothing is spawned until the first update.
struct EmitterApp {
    core::App app;
    EmitterApp(std::vector<MapEmitterEntry> entries, net::NetMode::Role role = net::NetMode::Role::Off)
    {
        // Comes first because the library fetched below has to exist by then.
        app.add_plugins(ParticlePlugin{});
        app.insert_resource(net::NetMode{role});
        app.insert_resource(world::map_change::MapEpoch{1, 0});
        EffectLibrary& library = app.world().resource_mut<EffectLibrary>();
        for (const MapEmitterEntry& e : entries) {
            // Each trigger owes exactly one particle, so owed_trigger_spawns doubles as a count of
            // the trigger steps run.
            EmitterRecord owed = record_named("Owed");
            owed.spawn_on_trigger_range = {1.0f, 1.0f};
            // Names act as switches: "Dies" makes the template destroy itself and "Far" gives it a
            // cull distance of 500.
            library.templates[e.key] = effect_of({owed}, e.name == "Dies", e.name == "Far" ? 500.0f : 0.0f);
        }
        // The entries are moved only now, after the loop has read them.
        app.insert_resource(MapEmitters{std::move(entries), {}});
    }
    // Returns copies sorted by name, so tests can index them without depending on entity order.
    // The copies do not follow later updates; call it again after each one. An entity with a
    // MapEmitter must also have a ParticleEffect, as the second lookup is dereferenced unchecked.
    std::vector<std::pair<MapEmitter, ParticleEffect>> effects()
    {
        std::vector<std::pair<MapEmitter, ParticleEffect>> out;
        for (const core::Entity entity : app.world().all_entities())
            if (const MapEmitter* m = app.world().get<MapEmitter>(entity))
                out.emplace_back(*m, *app.world().get<ParticleEffect>(entity));
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first.name < b.first.name; });
        return out;
    }
};

// Builds the key the same way the loader does; EmitterApp stores the template under it.
MapEmitterEntry entry(const char* name, const char* tag, bool network = false)
{
    return {std::string("map:") + name, name, "Emitter", tag, glm::vec3(1, 2, 3), {}, network};
}

} // namespace

TEST(MapEmitterSpawn, OncePerLoadWithNetworkIndicesAndPersistence)
{
    const auto log = havenrun::capture_events();
    EmitterApp fx({entry("A", "Boom", true), entry("Missing", ""), entry("Dies", "", true), entry("Far", "x", true)});
    // With its template gone, this entry spawns nothing, yet the log still says count=4 because it
    // counts the list.
    fx.app.world().resource_mut<EffectLibrary>().templates.erase("map:Missing");
    fx.app.update();
    // A second frame in the same epoch must not spawn the list again.
    fx.app.update();
    const auto effects = fx.effects();
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects[0].first.name, "A");
    // Indices number the network entries alone, in list order: A, Dies and Far get 0, 1 and 2, and
    // Missing takes none.
    EXPECT_EQ(effects[0].first.network_index, 0u);
    EXPECT_TRUE(effects[0].second.persistent);
    EXPECT_EQ(effects[1].first.name, "Dies");
    EXPECT_EQ(effects[1].first.network_index, 1u);
    EXPECT_FALSE(effects[1].second.persistent) << "its class destroys itself";
    EXPECT_EQ(effects[2].first.network_index, 2u);
    EXPECT_EQ(effects[0].second.transform.location, glm::vec3(1, 2, 3));
    EXPECT_THAT(log.fields_of("map_emitters_spawned"), ElementsAre("count=4 in_sky=0 with_cull_distance=1"));

    // Nothing here removes the first three effects, so the changed epoch brings the total to 3 + 3
    // = 6.
    fx.app.insert_resource(world::map_change::MapEpoch{2, 5});
    fx.app.update();
    EXPECT_EQ(fx.effects().size(), 6u) << "a new load spawns the list again";
}

TEST(MapEmitterTriggers, EventsByTagAndTheHostsCounts)
{
    const auto log = havenrun::capture_events();
    // B is not a network emitter: it reacts to the event but has no slot in the host's counts,
    // which hold A and C only and end as {1, 0}.
    EmitterApp host({entry("A", "Boom", true), entry("B", "boom"), entry("C", "Other", true)},
                    net::NetMode::Role::Host);
    // Spawns the emitters first, so they exist when the events are read.
    host.app.update();
    // Of the four events only this one triggers, and it matches the tags "Boom" and "boom"
    // regardless of case.
    host.app.world().write_message(world::events::MapEventFired{"BOOM", std::nullopt, true, false, false});
    host.app.world().write_message(world::events::MapEventFired{"Boom", std::nullopt, false, false, false});
    host.app.world().write_message(world::events::MapEventFired{"Boom", std::nullopt, true, false, true});
    host.app.world().write_message(world::events::MapEventFired{"Boom", std::nullopt, true, true, false});
    host.app.update();
    const auto effects = host.effects();
    EXPECT_EQ(effects[0].first.trigger_count, 1u);
    EXPECT_EQ(effects[1].first.trigger_count, 1u) << "both emitters of the tag";
    EXPECT_EQ(effects[2].first.trigger_count, 0u);
    EXPECT_EQ(effects[0].second.emitters[0].owed_trigger_spawns, 1);
    EXPECT_EQ(log.count("emitter_trigger"), 2u) << "untriggers and marked events do nothing";
    EXPECT_THAT(log.fields_of("emitter_trigger")[0],
                ::testing::StartsWith("clock=0.000 emitter=A class=Emitter event=BOOM effect="));
    EXPECT_EQ(host.app.world().resource<world::events::MapEffectNet>().emitter_triggers,
              (std::vector<std::uint32_t>{1, 0}));

    EmitterApp client({entry("A", "Boom", true), entry("C", "Other", true)}, net::NetMode::Role::Join);
    client.app.update();
    // Counts are totals, so a client catches up by the difference from its own. The third has no
    // emitter on this client and must be harmless.
    client.app.world().resource_mut<world::events::MapEffectNet>().emitter_triggers =
        std::vector<std::uint32_t>{3, 1000, 7};
    client.app.update();
    auto replayed = client.effects();
    EXPECT_EQ(replayed[0].first.trigger_count, 3u) << "a late joiner replays the host's triggers";
    // The cap is shared by all emitters in a frame: A uses 3 of it and C gets the remainder.
    EXPECT_EQ(replayed[1].first.trigger_count, max_replayed_triggers_per_frame - 3) << "capped per frame";
    // Five frames in all have to cover 3 + 1000 triggers, so this holds only while the cap is at
    // least 201.
    client.app.update();
    client.app.update();
    client.app.update();
    client.app.update();
    replayed = client.effects();
    EXPECT_EQ(replayed[1].first.trigger_count, 1000u) << "the rest follows in later frames";
    EXPECT_EQ(replayed[1].second.emitters[0].owed_trigger_spawns, 1000);
}
