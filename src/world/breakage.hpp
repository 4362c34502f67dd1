#pragma once
// What a breakable level piece (a window pane, a smashable prop) asks of the
// world when it is struck or broken: its collider off, its visual hidden, its
// sounds, and the effects it spawns; and carrying that out in a system.
#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/asset.hpp"
#include "core/entity.hpp"
#include "render/gpu/components.hpp"
#include "render/particles/effect.hpp"

namespace world::breakage {

// Spawns an effect class at a served-game point with a seed and says whether
// it was spawned; empty without an effect library.
using EffectSpawn = std::function<bool(std::string_view, glm::vec3, std::uint32_t)>;

struct BreakOutcome {
    std::vector<core::Entity> colliders_off;
    std::vector<core::Entity> hidden;
    std::vector<audio::PlaySound> sounds;
};

// A broken piece leaves the world: its collider (when it has one) off, its visual hidden.
void take_out(BreakOutcome& outcome, std::optional<core::Entity> collider, core::Entity visual);

using EffectLibraryRes = std::optional<core::Res<render::particles::EffectLibrary>>;
using MeshesRes = std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>>;

// Effects unrotated at the point asked for; empty without the library and the meshes.
EffectSpawn effect_spawner(core::Commands& commands, EffectLibraryRes& library, MeshesRes& meshes);

// Carries the outcome out: colliders by deferred command, visibility at once,
// the sounds written. The pieces spawn their own effects, so none here.
void apply_break_outcome(BreakOutcome& outcome, core::Commands& commands,
                         core::Query<render::gpu::Visibility&>& visibility, EffectLibraryRes& library,
                         MeshesRes& meshes, core::MessageWriter<audio::PlaySound>& sounds);

} // namespace world::breakage
