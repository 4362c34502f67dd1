// Bullet impacts by the surface they strike, and tracers on each shooter's
// one effect: their latency, their margins and what a map change keeps.
#include "weapons/bullet_fx.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/transform.hpp"
#include "base/event_log.hpp"
#include "render/decals.hpp"
#include "render/particles/effect.hpp"
#include "support/collision_worlds.hpp"
#include "support/message_tail.hpp"
#include "world/collision.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"

namespace weapons::bullet_fx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using render::decals::DecalKind;

// Builds a template with two emitters, the fewest that let a test tell the aimed first emitter
// from one that is left alone.
std::shared_ptr<const render::particles::EffectTemplate> effect_template(std::string name)
{
    auto effect = std::make_shared<render::particles::EffectTemplate>();
    effect->class_name = std::move(name);
    effect->emitters.resize(2);
    return effect;
}

// A wall across the served X axis at X = 100 (engine z = -2) whose two
// triangles are of one surface kind, and an effect library with every
// impact effect and the tracer.
struct FxWorld {
    core::App app;
    core::Entity wall;
    test_messages::MessageTail<render::decals::SpawnDecal> decal_tail;
    test_messages::MessageTail<audio::PlaySound> sound_tail;

    // Adds the plugin, then the effect library and the physics world as resources. No frame runs
    // before a test calls update(), so all of them are in place by then. Both wall triangles
    // report surface_kind; with_tracer = false leaves the tracer's template out of the library.
    explicit FxWorld(std::uint8_t surface_kind = 12, bool with_tracer = true)
    {
        app.add_schedule(world::map_change::MapUnload);
        app.init_asset<render::gpu::Mesh>();
        app.add_message<render::decals::SpawnDecal>().add_message<audio::PlaySound>();
        app.add_plugins(BulletFxPlugin{});
        render::particles::EffectLibrary library;
        // Each kind asks surface_impact for its effect, so the library follows that table. Two
        // kinds that named one effect would just store it twice under the same key.
        for (std::uint8_t kind = 0; kind <= 20; ++kind) {
            const std::string name = "QVEffects." + std::string(surface_impact(kind).effect);
            library.templates[name] = effect_template(name);
        }
        if (with_tracer)
            library.templates[std::string(TRACER_CLASS)] = effect_template(std::string(TRACER_CLASS));
        app.insert_resource(std::move(library));
        world::physics::PhysicsWorld physics;
        test_worlds::SoupBuilder soup;
        // The wall stands 2 engine units ahead for 100 game units, so its 5 engine units to each
        // side reach 250 game units.
        soup.quad({-5, -5, -2}, {5, -5, -2}, {5, 5, -2}, {-5, 5, -2});
        const world::physics::ColliderId id = soup.add_to(physics, world::collision::LEVEL_LAYER);
        // The collider has to exist before the entity that carries its id, and the entity before
        // set_entity can link the id back to it. Only then is the physics world moved into the
        // app. The surface map has two entries because the quad is two triangles.
        wall = app.world().spawn(world::physics::Collider{id}, core::GlobalTransform{},
                                 world::collision::SurfaceMap{std::make_shared<const std::vector<world::collision::SurfacePair>>(
                                     2, world::collision::SurfacePair{surface_kind, 0})});
        physics.set_entity(id, wall);
        app.insert_resource(std::move(physics));
    }

    void shoot(const BulletFx& fx) { app.world().write_message(fx); }
    std::vector<render::decals::SpawnDecal> decals() { return decal_tail.fresh(app.world()); }
    std::vector<audio::PlaySound> sounds() { return sound_tail.fresh(app.world()); }
    Tracers& tracers() { return app.world().resource_mut<Tracers>(); }
};

// A shot with an impact and no tracer, as it has no start point. The direction has length 3, so a
// decal direction of (1, 0, 0) shows that it was normalised.
BulletFx impact_at(glm::vec3 hit)
{
    return {std::nullopt, Shooter::player(), hit, {3, 0, 0}, 7500.0f, 0.0f, true};
}

// Each row gets a world of its own, since the wall's surface kind is fixed when the world is
// built.
TEST(BulletImpact, PicksEffectDecalAndSoundByTheSurfaceStruck)
{
    struct Case {
        const char* name;
        std::uint8_t kind;
        glm::vec3 hit;
        const char* event;
        std::vector<DecalKind> decals;
        const char* sound;
    };
    // A hit at X = 98 is 2 units short of the wall, within the probe's 16, so the event reports
    // the wall's point at 100. A hit at 0 is 100 units away, finds nothing and reports itself.
    // Kind 25 lies beyond the kinds 0 to 20 put in the library and still gets an effect, that of
    // Custom.
    const Case cases[] = {
        {"concrete", 12, {98, 0, 0}, "shooter=Player at_gu=(100, 0, 0) surface_found=true surface=Concrete",
         {DecalKind::BulletHoleConcrete}, "ProjectileSounds.Bullets.Impact_Asphalt"},
        {"water leaves no hole", 9, {98, 0, 0}, "shooter=Player at_gu=(100, 0, 0) surface_found=true surface=Water",
         {}, "ProjectileSounds.Bullets.Impact_Snow"},
        {"kinds past the table are custom", 25, {98, 0, 0},
         "shooter=Player at_gu=(100, 0, 0) surface_found=true surface=Custom", {DecalKind::BulletHole},
         "ProjectileSounds.Bullets.Impact_Dirt"},
        {"nothing within 16 units is the default", 12, {0, 0, 0},
         "shooter=Player at_gu=(0, 0, 0) surface_found=false surface=Default", {DecalKind::BulletHole},
         "ProjectileSounds.Bullets.Impact_Dirt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = havenrun::capture_events();
        FxWorld world(c.kind);
        world.shoot(impact_at(c.hit));
        world.app.update();
        EXPECT_THAT(log.fields_of("bullet_impact"), ElementsAre(c.event));
        // The kinds are compared as a whole list, so the water row also proves that no decal was
        // sent.
        std::vector<DecalKind> kinds;
        for (const render::decals::SpawnDecal& decal : world.decals()) {
            kinds.push_back(decal.kind);
            EXPECT_EQ(decal.at, c.hit) << "the hole goes where the shot says, not on the probe's point";
            EXPECT_EQ(decal.dir, glm::vec3(1, 0, 0));
        }
        EXPECT_EQ(kinds, c.decals);
        const std::vector<audio::PlaySound> sounds = world.sounds();
        ASSERT_THAT(sounds, SizeIs(1));
        EXPECT_EQ(sounds[0].sound, c.sound);
        EXPECT_EQ(sounds[0].radius, 100.0f);
        EXPECT_THAT(log.fields_of("effect_spawned"), SizeIs(1));
    }
}

// The wall faces back along -X, so the first effect's X axis is near -1 although the shot flies
// along +X. The second hit has no surface within reach, and its axis keeps the shot's own +1.
TEST(BulletImpact, FacesTheEffectBackAtTheShooterOnASurfaceAndAlongTheShotWithout)
{
    const auto log = havenrun::capture_events();
    FxWorld world;
    world.shoot(impact_at({98, 0, 0}));
    world.shoot(impact_at({0, 0, 0}));
    world.app.update();
    const auto spawned = log.fields_of("effect_spawned");
    ASSERT_THAT(spawned, SizeIs(2));
    EXPECT_THAT(spawned[0], HasSubstr(" class=QVEffects.QVBulletHitConcreteEffect at_gu=(100, 0, 0) x_axis=(-1.00,"));
    EXPECT_THAT(spawned[1], HasSubstr(" class=QVEffects.QVBulletHitRockEffect at_gu=(0, 0, 0) x_axis=(1.00, 0.00,"));

    // Turning +X up to +Z carries +Z over to -X, hence the -1 in the third axis.
    const auto up = impact_axes({0, 0, 1});
    EXPECT_NEAR(up[0].z, 1.0f, 1e-6f) << "a floor's effect points up";
    EXPECT_NEAR(up[2].x, -1.0f, 1e-6f);
}

// The shot has a start and the impact flag, so it could give both an impact and a tracer. The
// library is back before the second update, which shows that the shot was used up in the first and
// not held until effects can be spawned.
TEST(BulletImpact, WithoutAnEffectLibraryTheFrameIsDropped)
{
    const auto log = havenrun::capture_events();
    FxWorld world;
    world.app.world().remove_resource<render::particles::EffectLibrary>();
    world.shoot({glm::vec3(0, 0, 0), Shooter::player(), {98, 0, 0}, {1, 0, 0}, 7500.0f, 0.0f, true});
    world.app.update();
    world.app.insert_resource(render::particles::EffectLibrary{});
    world.app.update();
    EXPECT_FALSE(log.has("bullet_impact"));
    EXPECT_THAT(world.tracers().pending, IsEmpty());
}

// A shot with a tracer and no impact, as its last field is false. The direction is the whole way
// from start to hit, not of unit length.
BulletFx tracer_from(glm::vec3 start, glm::vec3 hit, Shooter shooter = Shooter::player(), float margin = 0.0f)
{
    return {start, shooter, hit, hit - start, 7500.0f, margin, false};
}

// The first update spawns the shooter's effect and leaves the shot in pending; the second fires
// it. The next shot finds the effect in by_shooter and fires in the same update. The lifetime is
// the distance less 50 units, over the speed: (800 - 50) / 7500 = 0.1 and (1550 - 50) / 7500 =
// 0.2.
TEST(Tracer, FirstShowsAFrameLateThenAtOnceOnTheSameEffect)
{
    const auto log = havenrun::capture_events();
    FxWorld world;
    world.shoot(tracer_from({0, 0, 0}, {800, 0, 0}));
    world.app.update();
    EXPECT_FALSE(log.has("tracer")) << "the effect is only spawned this frame";
    EXPECT_THAT(world.tracers().pending, SizeIs(1));
    world.app.update();
    EXPECT_THAT(log.fields_of("tracer"),
                ElementsAre("shooter=Player start_gu=(0, 0, 0) hit_gu=(800, 0, 0) lifetime=0.100"));
    world.shoot(tracer_from({0, 0, 0}, {0, 1550, 0}));
    world.app.update();
    EXPECT_THAT(log.fields_of("tracer"), SizeIs(2));
    EXPECT_EQ(log.fields_of("tracer")[1], "shooter=Player start_gu=(0, 0, 0) hit_gu=(0, 1550, 0) lifetime=0.200");
    EXPECT_THAT(log.fields_of("effect_spawned"), SizeIs(1));

    const core::Entity effect = world.tracers().by_shooter.at(Shooter::player());
    const auto& fired = *world.app.world().get<render::particles::ParticleEffect>(effect);
    EXPECT_EQ(fired.transform.location, glm::vec3(0, 0, 0));
    EXPECT_EQ(fired.emitters[0].overrides.velocity, glm::vec3(0, 7500, 0));
    EXPECT_FLOAT_EQ(*fired.emitters[0].overrides.lifetime, 0.2f);
    EXPECT_FALSE(fired.emitters[1].overrides.velocity) << "only the first emitter is aimed";
    EXPECT_EQ(fired.emitters[0].pending_burst, 2u);
    EXPECT_EQ(fired.emitters[1].pending_burst, 2u);
}

// A shot must be longer than 50 units plus its margin, and equality is not enough: with margin 10
// a length of 60 gives nothing and 61 is drawn. tracer_shot decides this from the shot alone, so
// no app is needed.
TEST(Tracer, ShortShotsDrawNone)
{
    struct Case {
        const char* name;
        float length;
        float margin;
        bool drawn;
    };
    const Case cases[] = {
        {"a hitscan shot 49 units out", 49, 0, false},
        {"exactly 50 units", 50, 0, false},
        {"51 units", 51, 0, true},
        {"the boss's gun at 60 units", 60, 10, false},
        {"the boss's gun at 61 units", 61, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tracer_shot(tracer_from({0, 0, 0}, {c.length, 0, 0}, Shooter::player(), c.margin)).has_value(),
                  c.drawn);
    }
}

TEST(Tracer, PelletsOfOneIndexShareAnEffectAndAMissingClassIsLoggedEachTime)
{
    EXPECT_EQ(Shooter::pellet(35 % 32), Shooter::pellet(3));
    EXPECT_EQ(shooter_text(Shooter::pellet(3)), "PlayerPellet(3)");
    EXPECT_EQ(shooter_text(Shooter::zed(12)), "Zed(12)");

    const auto log = havenrun::capture_events();
    // Without the tracer's template nothing is spawned or entered in by_shooter, so the second
    // shot fails and is logged just like the first.
    FxWorld world(12, false);
    world.shoot(tracer_from({0, 0, 0}, {800, 0, 0}));
    world.app.update();
    world.shoot(tracer_from({0, 0, 0}, {800, 0, 0}));
    world.app.update();
    EXPECT_THAT(log.fields_of("tracer_missing"), ElementsAre("class=BHMod.BHNewTracer", "class=BHMod.BHNewTracer"));
    EXPECT_THAT(world.tracers().by_shooter, IsEmpty());
}

// The effect is despawned from outside, so by_shooter still holds a dead entity when the second
// shot arrives. That shot must not be lost: it waits for a new effect, and its tracer is checked
// after the third update, where a first shot needs two.
TEST(Tracer, AGoneEffectIsRetiredAndReplaced)
{
    const auto log = havenrun::capture_events();
    FxWorld world;
    world.shoot(tracer_from({0, 0, 0}, {800, 0, 0}));
    world.app.update();
    world.app.update();
    world.app.world().despawn(world.tracers().by_shooter.at(Shooter::player()));
    world.shoot(tracer_from({0, 0, 0}, {800, 0, 0}));
    world.app.update();
    world.app.update();
    EXPECT_THAT(log.fields_of("effect_spawned"), SizeIs(2));
    world.app.update();
    EXPECT_THAT(log.fields_of("tracer"), SizeIs(2)) << "the waiting shot fires on the fresh effect";
    EXPECT_THAT(world.tracers().pending, IsEmpty());
}

// When the map unloads, the player and the zed own effects that have fired, while the pellet's
// shot is still waiting for its own.
TEST(Tracer, AMapChangeForgetsZedTracersAndWaitingShotsButKeepsThePlayers)
{
    const auto log = havenrun::capture_events();
    FxWorld world;
    world.shoot(tracer_from({0, 0, 0}, {800, 0, 0}));
    world.shoot(tracer_from({0, 0, 0}, {800, 0, 0}, Shooter::zed(7), 10.0f));
    world.app.update();
    world.app.update();
    // Noted before the unload, because the entry in by_shooter is gone afterwards.
    const core::Entity zed_effect = world.tracers().by_shooter.at(Shooter::zed(7));
    world.shoot(tracer_from({0, 0, 0}, {800, 0, 0}, Shooter::pellet(4)));
    world.app.update();
    EXPECT_THAT(world.tracers().pending, SizeIs(1));
    world.app.world().run_schedule(world::map_change::MapUnload);
    world.app.update();
    EXPECT_FALSE(world.app.world().is_alive(zed_effect));
    EXPECT_THAT(world.tracers().pending, IsEmpty());
    EXPECT_EQ(world.tracers().by_shooter.count(Shooter::zed(7)), 0u);
    EXPECT_EQ(world.tracers().by_shooter.count(Shooter::player()), 1u);
    world.shoot(tracer_from({0, 0, 0}, {800, 0, 0}, Shooter::zed(7), 10.0f));
    world.app.update();
    // The four spawns are the player, zed 7, pellet 4, and zed 7 again after the unload.
    EXPECT_THAT(log.fields_of("effect_spawned"), SizeIs(4)) << "the next boss burst spawns a fresh effect";
}

} // namespace
} // namespace weapons::bullet_fx
