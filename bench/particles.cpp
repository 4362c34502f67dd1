// Particle simulation: 200 live effects of 100 sprites each (20,000 particles)
// stepped and written into their meshes, one frame per iteration.
#include <benchmark/benchmark.h>

#include "render/particles/effect.hpp"

namespace {

using namespace render::particles;

// Builds the single-emitter template that all the effects share through one const pointer, so the
// per-effect state lives in ParticleEffect and not here.
std::shared_ptr<const EffectTemplate> fountain()
{
    EmitterTemplate sprite;
    auto& r = sprite.record;
    r.name = "Spray";
    r.kind = pkg_assets::emitter::ParticleEmitterKind::Sprite;
    r.max_particles = 100;
    r.respawn_dead_particles = true;
    r.automatic_initial_spawning = true;
    // With lifetimes of 1 to 2 seconds, particles keep expiring during the measured frames, so
    // respawning is part of the load as well as motion.
    r.lifetime_range = {1.0f, 2.0f};
    r.start_location_range = {MinMax{-20, 20}, MinMax{-20, 20}, MinMax{0, 0}};
    r.start_velocity_range = {MinMax{-50, 50}, MinMax{-50, 50}, MinMax{100, 200}};
    r.acceleration = {0, 0, -400};
    r.start_size_range = {MinMax{4, 8}, MinMax{4, 8}, MinMax{4, 8}};
    r.color_multiplier_range = {MinMax{1, 1}, MinMax{1, 1}, MinMax{1, 1}};
    r.use_color_scale = true;
    r.color_scale = {{0.0f, {255, 200, 100, 255}}, {1.0f, {100, 100, 100, 0}}};
    r.fade_out = true;
    r.fade_out_start_time = 0.5f;
    r.opacity = 1.0f;
    r.add_location_from_other_emitter = -1;
    sprite.material = core::Handle<render::gpu::StandardMaterial>{};
    auto effect = std::make_shared<EffectTemplate>();
    effect->class_name = "Bench.Fountain";
    effect->emitters = {sprite};
    return effect;
}

void BM_Effects200(benchmark::State& state)
{
    core::Assets<render::gpu::Mesh> meshes;
    const std::shared_ptr<const EffectTemplate> tmpl = fountain();
    std::vector<ParticleEffect> effects(200);
    for (std::size_t i = 0; i < effects.size(); ++i) {
        ParticleEffect& e = effects[i];
        e.effect_template = tmpl;
        // The seed depends only on the constant 7 and the index, so runs are repeatable.
        e.random = effect_seed(7, std::uint32_t(i));
        // Integer division lays the effects out in rows of 20, 100 units apart: effect 45 lands at
        // x = 500, y = 200.
        e.transform.location = glm::vec3(float(i % 20) * 100.0f, float(i / 20) * 100.0f, 0.0f);
        e.life_span = 0.0f;
        e.persistent = true;
        // Takes e.random, so the seed has to be set before this call.
        EmitterState s = start_emitter_state(tmpl->emitters[0].record, e.random);
        s.particle_meshes.push_back(new_particle_mesh(meshes));
        e.emitters.push_back(std::move(s));
    }
    SimulationView view;
    // At this step the 240 warm-up frames cover 4 simulated seconds, twice the longest particle
    // lifetime.
    view.dt = 1.0f / 60.0f;
    view.viewer = glm::vec3(-500, 1000, 200);
    // Until every emitter holds its hundred particles.
    for (int frame = 0; frame < 240; ++frame)
        for (ParticleEffect& e : effects)
            simulate_effect(e, view, &meshes);
    std::size_t particles = 0;
    // Index 0 is enough because each effect was given exactly one emitter state above.
    for (const ParticleEffect& e : effects)
        particles += e.emitters[0].particles.size();
    // Counted once before timing; full emitters give 200 * 100 = 20,000, so a lower figure means a
    // lighter load was measured.
    state.counters["particles"] = double(particles);
    // Iterations carry on from the warmed-up state with no reset between them.
    for (auto _ : state)
        for (ParticleEffect& e : effects)
            benchmark::DoNotOptimize(simulate_effect(e, view, &meshes));
}
BENCHMARK(BM_Effects200)->Unit(benchmark::kMillisecond);

} // namespace
