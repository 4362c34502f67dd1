#pragma once
// The particle plugin: the effect library and the per-frame simulation of
// every live effect.
#include "core/app.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "render/particles/effect.hpp"
#include "world/physics.hpp"

namespace render::particles {

struct ParticlePlugin {
    void build(core::App& app) const;
};

// Collision test of particles against the level's world trace layers.
std::optional<TraceHit> trace_segment(const world::physics::PhysicsWorld& physics, glm::vec3 start, glm::vec3 end);

// Served-game point from engine units: (-z, x, y) / 0.02.
glm::vec3 to_served(glm::vec3 engine);

// Moves every live effect one frame forward and removes the finished ones.
void update_effects(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
                    core::Query<core::Entity, ParticleEffect&, render::gpu::Visibility&> effects,
                    core::Query<const engine::camera::FlyCamera&, const core::Transform&> cameras,
                    core::Query<const engine::camera::SkyCamera&, const core::GlobalTransform&> sky_cameras,
                    std::optional<core::Res<engine::camera::ViewFov>> fov,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                    core::ResMut<core::Assets<render::gpu::Mesh>> meshes);

} // namespace render::particles
