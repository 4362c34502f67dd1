/*
 * Checks an effect from spawn to removal: a template is found by class name, spawn_effect turns it
 * into a ParticleEffect with drawing children, and simulate_effect steps it until a removal reason
 * comes back. Each test owns a Fixture with its own world, mesh store and library, and no schedule
 * runs, so time moves only by the dt given to a step. The event capture is made before the spawns,
 * because several results are checked through logged events rather than through the component.
 */
#include "base/event_log.hpp"
#include "render/particles/effect.hpp"
#include "world/map_change.hpp"

#include <gtest/gtest.h>

#include "core/hierarchy.hpp"
#include "core/world.hpp"

using namespace render::particles;

namespace {

const std::array<glm::vec3, 3> identity{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};

// Holds the stores that spawn_effect and simulate_effect take as arguments. A ParticleEffect
// refers to meshes by handle, so the steps must be given the same mesh store that the spawn used.
struct Fixture {
    core::World world;
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::StandardMaterial> materials;
    EffectLibrary library;

    // One sprite emitter drawn with a standard material, and a spark emitter that is not drawn.
    Fixture()
    {
        EffectTemplate effect;
        effect.class_name = "BHMod.BHNadeExplosion";
        EmitterTemplate sprite;
        sprite.record.kind = pkg_assets::emitter::ParticleEmitterKind::Sprite;
        sprite.record.max_particles = 3;
        // At 30 births a second, one step of 0.1 s yields 3 particles, which is exactly
        // max_particles. The first step in the tests therefore fills the emitter.
        sprite.record.initial_particles_per_second = 30.0f;
        sprite.record.lifetime_range = {0.25f, 0.25f};
        sprite.record.start_size_range = {MinMax{5, 5}, MinMax{5, 5}, MinMax{5, 5}};
        sprite.record.color_multiplier_range = {MinMax{1, 1}, MinMax{1, 1}, MinMax{1, 1}};
        sprite.record.opacity = 1.0f;
        sprite.record.add_location_from_other_emitter = -1;
        sprite.material = materials.add(render::gpu::StandardMaterial{});
        EmitterTemplate spark;
        spark.record.kind = pkg_assets::emitter::ParticleEmitterKind::Spark;
        // Both ends are equal, so the drawn delay is 0.25 s whatever the random state; the draw
        // itself still happens and still advances that state.
        spark.record.initial_delay_range = {0.25f, 0.25f};
        spark.record.add_location_from_other_emitter = -1;
        effect.emitters = {sprite, spark};
        // Templates are shared as const, so a test that needs other settings copies one and stores
        // the copy under a new name.
        library.templates["BHMod.BHNadeExplosion"] = std::make_shared<const EffectTemplate>(std::move(effect));
    }

    // Returns an empty optional when the library has no template for the name. The location and
    // axes are fixed because the spawn event prints them.
    std::optional<core::Entity> spawn(std::string_view name, std::uint32_t seed, const SpawnOptions& options = {})
    {
        core::Commands commands(world);
        const std::optional<core::Entity> entity =
            spawn_effect(commands, library, meshes, name, {100.0f, 200.0f, 300.0f}, identity, seed, options);
        // Applies what the commands queued, so callers can read the new components straight away.
        world.flush();
        return entity;
    }
};

SimulationView view(float dt)
{
    SimulationView v;
    v.dt = dt;
    return v;
}

} // namespace

TEST(EffectSpawn, LookupIdsSeedsAndEntities)
{
    Fixture f;
    havenrun::EventCapture events;
    EXPECT_EQ(effect_seed(0, 0), 1u);
    // With id 1, 7 ^ 0x9E3779B1 is 0x9E3779B6, and the forced low bit makes it 0x9E3779B7. The
    // same bit keeps the seed from being zero when seed and id are both 0.
    EXPECT_EQ(effect_seed(7, 1), (7u ^ 0x9E3779B1u) | 1u);
    EXPECT_FALSE(f.spawn("BHMod.Missing", 7));
    EXPECT_FALSE(events.has("effect_spawned"));

    // The lookup ignores letter case. Both spawns pass seed 7, so the differing random states
    // checked below can only come from the effect ids.
    const std::optional<core::Entity> first = f.spawn("bhmod.bhnadeexplosion", 7);
    // Layer 1 is what sets the sky flag, and persistent leaves out MapScoped.
    const std::optional<core::Entity> second = f.spawn("BHMod.BHNadeExplosion", 7, {.render_layer = 1,
                                                                                    .persistent = true});
    ASSERT_TRUE(first && second);
    const ParticleEffect* a = f.world.get<ParticleEffect>(*first);
    const ParticleEffect* b = f.world.get<ParticleEffect>(*second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_NE(a->random, b->random);
    EXPECT_TRUE(f.world.has<world::map_change::MapScoped>(*first));
    EXPECT_FALSE(f.world.has<world::map_change::MapScoped>(*second));
    EXPECT_FALSE(a->sky);
    EXPECT_TRUE(b->sky);
    // The sprite emitter gets one drawing part; the spark emitter none.
    const core::Children* children = f.world.get<core::Children>(*first);
    ASSERT_TRUE(children);
    EXPECT_EQ(children->list.size(), 1u);
    EXPECT_EQ(a->emitters[0].particle_meshes.size(), 1u);
    EXPECT_TRUE(a->emitters[1].particle_meshes.empty());
    EXPECT_FLOAT_EQ(a->emitters[1].delay, 0.25f);
    // Two draws per emitter at spawn: delay then reset time.
    std::uint32_t state = effect_seed(7, a->id);
    // Two emitters with two draws each make four steps. One draw more or less at spawn would shift
    // the random values of everything that follows.
    for (int i = 0; i < 4; ++i)
        random_step(state);
    EXPECT_EQ(a->random, state);
    const std::vector<std::string> spawned = events.fields_of("effect_spawned");
    ASSERT_EQ(spawned.size(), 2u);
    // The event repeats the name as the caller spelled it, in lower case here, not the template's
    // own class_name.
    EXPECT_EQ(spawned[0], "effect=" + std::to_string(a->id) +
                              " class=bhmod.bhnadeexplosion at_gu=(100, 200, 300) x_axis=(1.00, 0.00, 0.00)");
}

TEST(EffectSimulation, RunsDrawsAndEnds)
{
    Fixture f;
    havenrun::EventCapture events;
    const core::Entity entity = *f.spawn("BHMod.BHNadeExplosion", 11);
    ParticleEffect& effect = *f.world.get_mut<ParticleEffect>(entity);

    EffectFrame frame = simulate_effect(effect, view(0.1f), &f.meshes);
    EXPECT_FALSE(frame.removal);
    EXPECT_EQ(effect.emitters[0].particles.size(), 3u);
    const render::gpu::Mesh* mesh = f.meshes.get(effect.emitters[0].particle_meshes[0]);
    ASSERT_TRUE(mesh);
    // Three quads take 3 * 6 = 18 indices, so the two bounds vertices are in the vertex list
    // without being drawn.
    EXPECT_EQ(mesh->data.indices.size(), 18u);
    EXPECT_EQ(mesh->data.positions.size(), 14u); // three quads and two bounds vertices
    EXPECT_EQ(events.count("effect_status"), 1u);
    // A waiting emitter counts its delay down by dt: 0.25 - 0.1 = 0.15.
    EXPECT_FLOAT_EQ(effect.emitters[1].delay, 0.15f);

    kill_effect(effect);
    // A second kill must change nothing, so only one event is logged.
    kill_effect(effect);
    EXPECT_EQ(events.count("effect_killed"), 1u);
    std::optional<RemovalReason> removal;
    // Removal may come some steps after the kill. The particles live 0.25 s, so ten steps of 0.1 s
    // are ample, and the cap ends the loop if removal never comes.
    for (int step = 0; step < 10 && !removal; ++step)
        removal = simulate_effect(effect, view(0.1f), &f.meshes).removal;
    ASSERT_TRUE(removal);
    EXPECT_EQ(*removal, RemovalReason::Killed);
    const std::vector<std::string> removed = events.fields_of("effect_removed");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_NE(removed[0].find("reason=killed particles_spawned=3"), std::string::npos);
}

TEST(EffectSimulation, LifeSpanAndCullDistance)
{
    Fixture f;
    havenrun::EventCapture events;
    const core::Entity entity = *f.spawn("BHMod.BHNadeExplosion", 3, {.life_span = 0.15f});
    ParticleEffect& effect = *f.world.get_mut<ParticleEffect>(entity);
    // The first step reaches 0.1 s, under the 0.15 s life span; the second reaches 0.2 s and ends
    // the effect although its particles have not lived out their 0.25 s.
    EXPECT_FALSE(simulate_effect(effect, view(0.1f), &f.meshes).removal);
    EXPECT_EQ(simulate_effect(effect, view(0.1f), &f.meshes).removal, RemovalReason::LifeSpan);

    // The values fit the tangent of half the angle, with the angle held between 10 and 85 degrees:
    // 90 is cut to 85 and gives tan(42.5) = 0.9163, 20 gives tan(10) = 0.1763, and 5 is raised to
    // 10.
    EXPECT_NEAR(fov_factor(90.0f), 0.9163f, 1e-4f);
    EXPECT_NEAR(fov_factor(20.0f), 0.1763f, 1e-4f);
    EXPECT_FLOAT_EQ(fov_factor(5.0f), fov_factor(10.0f));

    auto culled = std::make_shared<EffectTemplate>(*f.library.templates.at("BHMod.BHNadeExplosion"));
    culled->cull_distance = 1000.0f;
    f.library.templates["Far"] = culled;
    const core::Entity far = *f.spawn("Far", 3);
    ParticleEffect& distant = *f.world.get_mut<ParticleEffect>(far);
    SimulationView v = view(0.01f);
    v.fov_factor = fov_factor(90.0f);
    // The viewer stands 1200 units away. Even scaled by the factor 0.9163 that is about 1100,
    // still past the cull distance of 1000.
    v.viewer = distant.transform.location + glm::vec3(1200.0f, 0.0f, 0.0f);
    const EffectFrame frame = simulate_effect(distant, v, &f.meshes);
    // The optional is filled when visibility flips, and false means hide. It must be checked
    // before it is read.
    ASSERT_TRUE(frame.visible_change);
    EXPECT_FALSE(*frame.visible_change);
    EXPECT_TRUE(distant.culled);
    EXPECT_EQ(events.count("effect_cull"), 1u);
}
