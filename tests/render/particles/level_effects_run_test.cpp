// The level's emitters and weather through the real map change: loaded after
// the level, spawned once, triggered by the level's events and gone with the map.
#include "base/event_log.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "render/particles/map_emitters.hpp"
#include "render/particles/plugin.hpp"
#include "render/weather/weather.hpp"
#include "world/map.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace render::particles;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;
using pkg_assets::testing::ScriptClass;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Extends the standard level classes with those the test's actors need. The shared lambda writes
// no default properties, so the values a test relies on are set on the level's objects themselves.
std::vector<ScriptClass> classes()
{
    auto none = [](PropertyWriter&, PackageWriter&) {};
    std::vector<ScriptClass> list = pkg_assets::testing::level_script_classes();
    list.push_back({"Emitter", "Actor", none, {{"Emitters", "ArrayProperty"}}});
    list.push_back({"ParticleEmitter", "", none});
    list.push_back({"SpriteEmitter", "ParticleEmitter", none});
    list.push_back({"xWeatherEffect", "Actor", none});
    return list;
}

// Builds a level with one emitter actor and one weather actor. The sprite object has to be made
// first, because the emitter's Emitters array stores the reference that its creation returns.
void level(LevelBuilder& level)
{
    PropertyWriter sprite_props = level.properties();
    sprite_props.add_int("MaxParticles", 4);
    const std::int32_t sprite = level.object("SpriteEmitter", "Sparks", sprite_props);
    PropertyWriter fx = level.properties();
    fx.add_array("Emitters", 1, pkg_assets::testing::ref_elements({sprite}));
    // The tag is what a map event is matched against; the test fires "boom" in lower case to show
    // that case does not matter.
    fx.add_vector("Location", 10, 20, 30).add_name("Tag", "Boom");
    level.actor("Emitter", "Emitter0", fx);
    PropertyWriter rain = level.properties();
    rain.add_int("numParticles", 50);
    level.actor("xWeatherEffect", "Rain0", rain);
    level.level();
}

// The pointers lead into the world's own storage, so the test calls this again after each update
// instead of keeping them.
std::vector<const MapEmitter*> map_emitters(core::World& world)
{
    std::vector<const MapEmitter*> found;
    for (const core::Entity e : world.all_entities())
        if (const MapEmitter* m = world.get<MapEmitter>(e))
            found.push_back(m);
    return found;
}

} // namespace

TEST(LevelEffectsRun, EmittersAndWeatherFollowTheMap)
{
    const pkg_assets::testing::LevelInstall install(level, classes());
    // Capturing starts before the app exists, so the events of the first load are included. The
    // log runs on through the reload, which is why later counts are totals.
    const auto log = havenrun::capture_events();
    core::App app;
    app.insert_resource(world::map::MapRequest{install.dir.path(), "Test"});
    app.add_plugins(world::map::MapPlugin{}, ParticlePlugin{}, render::weather::WeatherPlugin{});
    app.world().spawn(engine::camera::FlyCamera{}, core::Transform{});
    app.update(); // the map change, then the first spawn
    app.update();
    EXPECT_THAT(log.fields_of("map_emitters"), ElementsAre("loaded=1 failed=0 []"));
    EXPECT_THAT(log.fields_of("map_emitters_spawned"), ElementsAre("count=1 in_sky=0 with_cull_distance=0"));
    ASSERT_EQ(map_emitters(app.world()).size(), 1u);
    // Map emitters share the library with the class effects; the key is "map:" followed by the
    // actor's name.
    EXPECT_TRUE(app.world().resource<EffectLibrary>().templates.contains("map:Emitter0"));
    EXPECT_THAT(log.fields_of("weather"), ElementsAre("map=Test actors=1"));
    std::size_t weather = 0;
    for (const core::Entity e : app.world().all_entities())
        if (const auto* w = app.world().get<render::weather::WeatherEffect>(e)) {
            ++weather;
            // The particle count comes from the actor's numParticles.
            EXPECT_EQ(w->particles.size(), 50u);
            EXPECT_TRUE(app.world().get<world::map_change::MapScoped>(e));
        }
    EXPECT_EQ(weather, 1u);

    app.world().write_message(world::events::MapEventFired{"boom", std::nullopt, true, false, false});
    app.update();
    ASSERT_EQ(map_emitters(app.world()).size(), 1u);
    // One event raises the count by exactly one on the emitter that was already there.
    EXPECT_EQ(map_emitters(app.world())[0]->trigger_count, 1u);
    EXPECT_THAT(log.fields_of("emitter_trigger"), ElementsAre(StartsWith("clock=")));
    app.update();
    // More updates with the map unchanged must not spawn its emitters again.
    EXPECT_EQ(log.count("map_emitters_spawned"), 1u) << "once per load";

    // Loading the map again: the old effect goes with the old map, a fresh one is spawned.
    app.world().write_message(world::map_change::ChangeMap{"Test"});
    app.update();
    app.update();
    EXPECT_EQ(log.count("map_emitters_spawned"), 2u);
    // Still one emitter, so the old one was removed rather than joined by a second.
    ASSERT_EQ(map_emitters(app.world()).size(), 1u);
    // The count of 1 went with the old entity. A zero here proves that the emitter is newly made
    // and not carried over.
    EXPECT_EQ(map_emitters(app.world())[0]->trigger_count, 0u);
}
