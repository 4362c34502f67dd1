#pragma once
// Door use and touch: the local player's use key and the touches of the door
// triggers, with the hint and welded messages they raise.
#include <optional>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/hud.hpp"
#include "base/net_session.hpp"
#include "player/walk.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"
#include "zeds/zed.hpp"
#include "world/door/systems.hpp"

namespace world::door {

// Predefined HUD messages of the doors.
inline constexpr std::uint8_t WELDED_MESSAGE = 4;
inline constexpr std::uint8_t USE_HINT_MESSAGE = 6;

// Someone who can touch door triggers (served-game units).
struct Toucher {
    std::uint64_t key = 0; // 0 for the local player, a zed's id + 1
    glm::vec3 position{0.0f};
    float radius = 20.0f;
    float height = 50.0f;
    std::optional<std::uint64_t> zed; // the zed's id; none for the player
};

// The triggers the toucher is inside, in index order.
std::vector<std::size_t> touched_triggers_of(const Doors& doors, const Toucher& toucher);

// 0 without directional opening, else 1 in front of the trigger and 2 behind it.
std::uint8_t side_of(const DoorTrigger& trigger, glm::vec3 position);

// One frame of a toucher: opens closed doors for a zed that walks in, shows
// the player the trigger's hint, and remembers what it touches.
void touch_triggers(Doors& doors, const Toucher& toucher, float now);

// One use of trigger t by a user at `position` at time `now` (seconds).
void use_door_trigger(Doors& doors, std::size_t t, glm::vec3 position, float now);

// A network client's use of trigger t: a request to the host, and the welded
// message at once when the trigger's door is welded shut.
void send_use(Doors& doors, DoorNet& net, std::size_t t, glm::vec3 position);

void use_and_touch(core::Res<core::Time<core::Virtual>> time, core::Res<core::FrameCount> frames,
                   std::optional<core::Res<render::gpu::Keyboard>> keyboard,
                   std::optional<core::Res<player::walk::MoveMode>> mode,
                   std::optional<core::Res<havenrun::ScriptedInput>> script,
                   core::ResMut<DoorNet> net, core::Query<const player::walk::Walker&> walkers,
                   core::Query<const zeds::zed::Zed&> zeds, core::ResMut<Doors> doors, core::MessageWriter<game::hud::LocalMessage> messages);

} // namespace world::door
