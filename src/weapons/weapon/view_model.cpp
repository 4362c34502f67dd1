/*
 * Builds the entities that draw a weapon in first person. The entity returned by
 * spawn_weapon_camera is meant to be passed to spawn_view_model, which hangs the mesh parts under
 * it at the offset computed by part_translation. Camera and parts share WEAPON_LAYER, so the parts
 * need that layer to show up in this camera.
 */
#include "weapons/weapon/view_model.hpp"

#include "render/actor_light.hpp"
#include "render/glow.hpp"
#include "render/gpu/components.hpp"
#include "weapons/weapon.hpp"

namespace weapons::weapon {

core::Entity spawn_weapon_camera(core::Commands& commands, const core::Transform& fly_camera)
{
    // Order 1 puts this pass after a camera of order 0, and clearing nothing keeps the picture
    // already drawn beneath the weapon.
    render::gpu::Camera camera;
    camera.order = 1;
    camera.clear = render::gpu::ClearColorConfig::none();
    camera.projection = render::gpu::Perspective{WEAPON_CAMERA_FOV_Y, 0.01f, 1000.0f};
    return commands.spawn(camera, fly_camera, render::gpu::RenderLayers::layer(WEAPON_LAYER), WeaponCamera{}).id();
}

std::array<float, 3> part_translation(const WeaponDef& weapon)
{
    // A display_fov of 60 gives k = 1.5, so an offset of 0.2 becomes 0.3; zero or a negative value
    // keeps k at 1 and avoids the division.
    const float k = weapon.display_fov > 0.0f ? 90.0f / weapon.display_fov : 1.0f;
    return {k * weapon.view_offset[0], k * weapon.view_offset[1], k * weapon.view_offset[2]};
}

void spawn_view_model(core::Commands& commands, WeaponDef& weapon, core::Entity camera)
{
    render::actor_light::ActorLight light;
    light.name = "first_person_weapon";
    commands.entity(camera).insert(std::move(light));
    const std::array<float, 3> offset = part_translation(weapon);
    for (const render::skinned::SkinnedPart& part : weapon.mesh.parts) {
        render::actor_light::LitPart lit;
        lit.owner = camera;
        lit.lit_material = render::glow::material_key(part.material.id());
        lit.always = true;
        auto entity = commands.spawn(render::gpu::Mesh3d{part.mesh},
                                     render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{part.material},
                                     core::Transform::from_translation({offset[0], offset[1], offset[2]}),
                                     render::gpu::RenderLayers::layer(WEAPON_LAYER), render::gpu::Visibility::Hidden,
                                     lit);
        entity.set_parent(camera);
        // Ids are appended, not replaced, so a second call for the same weapon adds to the earlier
        // ones.
        weapon.entities.push_back(entity.id());
        // The parts stay hidden until the weapon is brought up; a copy drawn
        // out of sight lets a driver that builds its shader variants at a
        // material's first draw build them now, not at that switch.
        weapon.warm_ups.push_back(commands
                                      .spawn(render::gpu::Mesh3d{part.mesh},
                                             render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{part.material},
                                             core::Transform{}, render::gpu::WarmUpOnly{})
                                      .id());
    }
}

} // namespace weapons::weapon
