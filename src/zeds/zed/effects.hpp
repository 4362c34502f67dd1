#pragma once
// What other systems start on a zed's body and these finish: the recovery
// from a zed-gun zap, the ticks of a burning zed and the flame that follows
// it, and the materials of a zed whose look changed (cloak, glow, rage).
#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "render/particles/effect.hpp"
#include "zeds/zed.hpp"

#include <functional>
#include <optional>

namespace zeds::zed::effects {

// Whether a zed coming out of a zap keeps no fast-mode speed factor.
bool run_speed_lost(const Zed& zed);

// One frame of zap recovery for a living host zed; logs "zed_unzapped".
void recover_from_zap(Zed& zed, float dt);

// The fire's damage-type class by the source byte (anything unknown is the flamethrower's).
std::string_view burn_damage_type(std::uint8_t source);

// Applies one burn tick's damage through the zed-damage step.
using BurnDamage = std::function<void(Zed& zed, float damage)>;

// One frame of burning for a living host zed: a tick a second, logged
// "zed_burn_tick" and, on the last, "zed_burn_out".
void burn_ticks(Zed& zed, float dt, const BurnDamage& apply);

// Keeps the flame on a burning living zed and puts it out otherwise.
using EffectLookup = std::function<render::particles::ParticleEffect*(core::Entity)>;
void follow_flame(core::Commands& commands, Zed& zed, const core::Transform& transform,
                  const render::particles::EffectLibrary* library, core::Assets<render::gpu::Mesh>& meshes,
                  const EffectLookup& live);

// Recovers, burns and keeps the flame on every zed.
void burn_zeds(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
               std::optional<core::Res<render::particles::EffectLibrary>> library,
               core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
               core::Query<Zed&, const core::Transform&> zeds,
               core::Query<render::particles::ParticleEffect&> effects,
               std::optional<core::ResMut<game::combat::KillCount>> kills);

// The material of body part `slot`, or none to leave the part as it is.
std::optional<MaterialHandle> part_material(const ZedClass& zed_class, const Zed& zed, std::size_t slot);

// Re-dresses every zed whose look changed.
void apply_cloaks(core::Commands commands, std::optional<core::Res<ZedClasses>> classes,
                  core::Query<Zed&, const ZedParts&> zeds);

} // namespace zeds::zed::effects
