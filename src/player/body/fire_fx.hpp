#pragma once
// Other players' shots as this machine sees and hears them: the shot sound,
// the muzzle flash at the tip of the body's weapon, the short muzzle light,
// and the fire loop of automatic weapons with its end sound. All of it comes
// from the pawns' PawnState counters; nothing is simulated here.
#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "player/body/load.hpp"
#include "player/pawn.hpp"
#include "render/particles/effect.hpp"
#include "weapons/muzzle_light.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace player::body::fire_fx {

// What the system remembers of one remote pawn between frames.
struct FireTrack {
    std::optional<std::uint32_t> last_flashes;
    std::uint32_t total = 0;
    std::optional<core::Entity> flash;       // the pawn's muzzle flash effect
    std::optional<std::uint8_t> loop;        // the fire mode whose loop plays
    std::optional<std::size_t> attachment;   // the attachment last seen held
    std::uint32_t random = 0;
};
// A new pawn's entry: its random state from the entity's low bits.
FireTrack new_track(core::Entity pawn);
// Steps the xorshift state (0 becomes a fixed seed first); (state >> 8) / 2^24.
float next_random(std::uint32_t& state);

struct FireTracks {
    std::unordered_map<core::Entity, FireTrack> pawns;
};

// The slot key of a pawn's sound: SipHash-1-3 (zero key) of the entity's
// eight little-endian bytes, the name and one 0xFF byte.
std::uint64_t channel_key(core::Entity pawn, std::string_view sound);

// Sets the light up for a weapon class unless it already is.
void setup_muzzle_light(weapons::muzzle_light::MuzzleLight& light, std::string_view weapon,
                        const std::optional<render::actor_light::LightProps>& setting, std::string_view who);

// What one pawn's frame asks of the world; the system carries it out.
struct FireFrame {
    std::vector<audio::PlaySound> sounds;
    bool kill_flash = false;         // stop the remembered flash effect
    bool spawn_flash = false;        // spawn a flash effect at the grip
    std::uint32_t flash_triggers = 0; // triggers of the existing flash effect
    std::optional<audio::AmbientSound> loop_start;
    bool loop_stop = false;
    bool insert_light = false;       // the pawn has no MuzzleLight yet
};

// One remote pawn's frame. `light` is the pawn's MuzzleLight (updated in
// place), `flash_alive` whether the remembered flash effect still exists.
FireFrame fire_frame(FireTrack& track, core::Entity pawn, const pawn::PawnState& state, const pawn::PawnBody& body,
                     const load::BodyModels& bodies, weapons::muzzle_light::MuzzleLight* light, bool flash_alive,
                     bool effects_available);

void remote_fire_effects(core::Commands commands, core::Res<load::BodyModels> bodies,
                         std::optional<core::Res<render::particles::EffectLibrary>> library,
                         std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                         core::Query<core::Entity, const pawn::PawnState&, const pawn::PawnBody&,
                                     core::Maybe<weapons::muzzle_light::MuzzleLight&>>
                             pawns,
                         core::Query<core::Entity, render::particles::ParticleEffect&> effects,
                         core::Query<core::Entity> alive, core::MessageWriter<audio::PlaySound> sounds,
                         core::Local<FireTracks> tracks);

} // namespace player::body::fire_fx
