#pragma once
// Door and mover sounds: the one-shots movers queue and their moving loop.
#include <optional>

#include "audio/mixer.hpp"
#include "world/door/systems.hpp"

namespace world::door {

// The one-shot a queued mover sound plays, or none when the mover has no
// sound in that slot.
std::optional<audio::PlaySound> mover_sound(const MoverState& mover, const MoverSound& sound);

// Whether the moving loop must start (true) or stop (false) now; updates
// `ambient_playing`.
std::optional<bool> ambient_change(MoverState& mover);

void door_sounds(core::Res<core::Time<core::Virtual>> time, core::ResMut<Doors> doors, core::Commands commands,
                 core::MessageWriter<audio::PlaySound> sounds);

} // namespace world::door
