// Breakable pieces leaving the world, and their outcome carried out.
#include "world/breakage.hpp"

#include <utility>

#include "render/particles/particle.hpp"
#include "world/door/damage.hpp"
#include "world/physics.hpp"

namespace world::breakage {

// Only records the request; nothing changes in the world until apply_break_outcome runs.
void take_out(BreakOutcome& outcome, std::optional<core::Entity> collider, core::Entity visual)
{
    if (collider)
        outcome.colliders_off.push_back(*collider);
    outcome.hidden.push_back(visual);
}

EffectSpawn effect_spawner(core::Commands& commands, EffectLibraryRes& library, MeshesRes& meshes)
{
    // Callers must test the result before calling it, since calling an empty std::function throws.
    if (!library || !meshes)
        return {};
    // Captures the three arguments by reference, so the function must not outlive them, for
    // example by being stored past the system run that made it.
    return [&commands, &library, &meshes](std::string_view name, glm::vec3 at, std::uint32_t seed) {
        return render::particles::spawn_effect(commands, **library, **meshes, name, at,
                                               render::particles::rotator_axes({0, 0, 0}), seed)
            .has_value();
    };
}

void apply_break_outcome(BreakOutcome& outcome, core::Commands& commands,
                         core::Query<render::gpu::Visibility&>& visibility, EffectLibraryRes& library,
                         MeshesRes& meshes, core::MessageWriter<audio::PlaySound>& sounds)
{
    door::DoorChanges changes;
    // The collider is not removed: with both layer masks zero it belongs to no layer and accepts
    // none.
    for (const core::Entity collider : outcome.colliders_off)
        changes.layers.push_back({collider, physics::Layers{0, 0}});
    for (const core::Entity visual : outcome.hidden)
        changes.shown.push_back({visual, false});
    door::EffectSeeds no_effects; // the changes carry no effects
    door::apply_door_changes(changes, commands, visibility, library, meshes, no_effects);
    // Moves the sounds out, so an outcome should be applied only once.
    for (audio::PlaySound& sound : outcome.sounds)
        sounds.write(std::move(sound));
}

} // namespace world::breakage
