#pragma once
// The local player's own body sounds: footsteps and landings by the surface
// underfoot, the jump grunt, pain, a death cry and breathing at low health.
// All of them are heard without a position, from the listener itself.
#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "game/combat.hpp"
#include "player/walk.hpp"
#include "world/collision.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace audio {

// Written by the damage step for the local player.
enum class PlayerSoundEvent : std::uint8_t { Hurt, Death };

struct PlayerSoundPlugin {
    void build(core::App& app) const;
};

namespace player_sound {

struct Surface {
    std::string_view log_name;
    std::string_view jump;
    std::string_view landing;
    std::string_view footstep;
};
// The surface of a served-game surface kind; kinds above 19 use row 19.
const Surface& surface(std::uint32_t kind);

struct BodyState {
    bool death_pending = false;
    float death_at = 0.0f;
    float last_hurt_sound = std::numeric_limits<float>::lowest();
    float last_hurt_event = std::numeric_limits<float>::lowest();
    std::int32_t step_index = 0;
    float air_speed = 0.0f; // served-game units per second, negative falling
    float breath_timer = 0.0f;
    std::uint32_t lcg = 0x5BD1E995u;
    bool was_grounded = false;
};

// One frame: the events, the death cry and the breath; then, with a walker,
// jump, landing and footsteps on the surface kind under it.
std::vector<PlaySound> body_sounds(BodyState& state, std::span<const PlayerSoundEvent> events, float now, float delta,
                                   float health, const std::optional<player::walk::Walker>& walker,
                                   std::uint32_t surface_kind);

// The served game's surface kind under the feet: the owning actor's kind when
// it has one, else the material's; 0 without a floor within 16 units.
std::uint32_t surface_kind_under(const world::physics::PhysicsWorld* physics,
                                 const world::collision::SurfaceQuery& colliders, glm::vec3 feet);

void player_sounds(core::Res<core::Time<core::Virtual>> time, core::MessageReader<PlayerSoundEvent> events,
                   std::optional<core::Res<game::combat::PlayerHealth>> health,
                   core::Query<const player::walk::Walker&, core::With<engine::camera::FlyCamera>> walkers,
                   std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                   world::collision::SurfaceQuery colliders, core::MessageWriter<PlaySound> sounds,
                   core::Local<BodyState> state);

} // namespace player_sound
} // namespace audio
