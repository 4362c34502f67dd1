// The door triggers: touches of the local player and zeds, and the use key.
#include "world/door/use.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/door/mover_machine.hpp"
#include "world/map.hpp"

namespace world::door {
namespace {

// Seconds during which a trigger stays silent after a message. A message at 10.0 sets
// message_ready_at to 10.6, and the next one needs a time strictly later than that.
constexpr float MESSAGE_GAP = 0.6f;
constexpr std::string_view WELDED_TEXT = "This door is welded shut.|Use the Welder's alt-fire to unweld.";
constexpr std::string_view USE_HINT_LOG = "Press '%Use%' to open/close the door.|Use the Welder to seal closed doors.";

// A side of 0 means the trigger is not directional, so the mover is triggered plainly. With side 1
// or 2, a TriggerToggle mover gets the side as its key, which decides which way it opens and marks
// it as open for later uses.
void open_for(MoverState& mover, std::uint8_t side, std::string_view by)
{
    if (side != 0 && mover.kind == MoverKind::TriggerToggle)
        open_to_key(mover, true, side, by);
    else
        trigger_mover(mover, by);
}

void zed_touches(Doors& doors, std::size_t t, std::uint8_t side, std::uint64_t zed)
{
    const std::string by = fmt::format("zed{}", zed);
    for (const std::size_t index : doors.triggers[t].doors) {
        MoverState& mover = doors.doors[index].mover;
        // A mover with a nonzero key is left alone, since use_door_trigger treats that state as
        // one to close. A zed walking in must not disturb a door that already stands open to a
        // side.
        if (mover.record.key_locked || mover.sealed || mover.hidden || mover.key != 0)
            continue;
        open_for(mover, side, by);
    }
}

void player_touches(Doors& doors, std::size_t t, float now)
{
    DoorTrigger& trigger = doors.triggers[t];
    for (const std::size_t index : trigger.doors) {
        const MoverState& mover = doors.doors[index].mover;
        // The gap belongs to the trigger, not to the door. The first door that qualifies moves
        // message_ready_at past now, so this check stops the remaining doors and a double door
        // raises one message.
        if (trigger.message_ready_at >= now || trigger.record.message.empty())
            continue;
        // Hidden doors never raise the message. A sealed door raises it only when the trigger has
        // always_show_message set.
        if (mover.sealed ? (mover.hidden || !trigger.record.always_show_message) : mover.hidden)
            continue;
        // The search is case-sensitive and matches anywhere in the text. A sealed door never gets
        // the hint, so its trigger's own text is shown instead.
        const bool hint = !mover.sealed && trigger.record.message.find("USE") != std::string::npos;
        trigger.message_ready_at = now + MESSAGE_GAP;
        const std::string_view logged = hint ? USE_HINT_LOG : std::string_view(trigger.record.message);
        havenrun::write_event("message", fmt::format("text={} trigger={}", pkg_assets::text::quoted(logged),
                                                     havenrun::field_value(trigger.record.object_name)));
        if (hint)
            doors.messages.push_back({std::nullopt, game::hud::MessageClass::Waiting, USE_HINT_MESSAGE});
        else
            doors.messages.push_back({trigger.record.message, game::hud::MessageClass::Critical, 0});
    }
}

// Both sources are optional. The key counts only on the frame it goes down, so holding it does not
// repeat the use; without a key press, the script's actions for this frame decide.
bool use_requested(const std::optional<core::Res<render::gpu::Keyboard>>& keyboard,
                   const std::optional<core::Res<havenrun::ScriptedInput>>& script, std::uint32_t frame)
{
    if (keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_E))
        return true;
    if (!script)
        return false;
    const auto actions = havenrun::actions_at(**script, frame);
    return std::ranges::find(actions, std::string_view("use")) != actions.end();
}

} // namespace

// Changes no door: it queues the request and judges the weld from the client's own copy of the
// doors. An index out of range is dropped without a log entry.
void send_use(Doors& doors, DoorNet& net, std::size_t t, glm::vec3 position)
{
    if (t >= doors.triggers.size())
        return;
    const DoorTrigger& trigger = doors.triggers[t];
    net.requests_out.push_back(UseRequest{pkg_assets::saturating_cast<std::uint16_t>(t), position});
    // This is the same test that use_door_trigger applies to a welded door, so keep the two in
    // step or client and host will report different things.
    const bool welded = std::ranges::any_of(trigger.doors, [&](std::size_t index) {
        const MoverState& mover = doors.doors[index].mover;
        return mover.sealed && !mover.hidden && mover.closed;
    });
    if (welded) {
        havenrun::write_event("message", fmt::format("text={} (client)", pkg_assets::text::quoted(WELDED_TEXT)));
        doors.messages.push_back({std::nullopt, game::hud::MessageClass::Waiting, WELDED_MESSAGE});
    }
    havenrun::write_event("door_use_sent", fmt::format("trigger={} welded={}", havenrun::field_value(trigger.record.object_name), welded));
}

std::vector<std::size_t> touched_triggers_of(const Doors& doors, const Toucher& toucher)
{
    std::vector<std::size_t> touched;
    for (std::size_t t = 0; t < doors.triggers.size(); ++t)
        if (touches_trigger(toucher.position, toucher.radius, toucher.height, doors.triggers[t]))
            touched.push_back(t);
    return touched;
}

// With facing (1, 0, 0) and the trigger at the origin, a user at (30, 40, 0) gives a dot product
// of 0.6 and side 1. A user exactly on the dividing plane gets side 2.
std::uint8_t side_of(const DoorTrigger& trigger, glm::vec3 position)
{
    if (!trigger.record.directional_open)
        return 0;
    const glm::vec3 to = position - trigger.record.location;
    // The lower bound keeps a user standing exactly at the trigger's location from dividing by
    // zero; the direction is then zero and the side is 2.
    const glm::vec3 direction = to / std::max(glm::length(to), 0.000001f);
    return glm::dot(direction, trigger.facing) > 0.0f ? 1 : 2;
}

// Acts on entry only, by comparing this frame's triggers with the list stored for the toucher.
// Standing inside does nothing more, and leaving and coming back counts as a new entry.
void touch_triggers(Doors& doors, const Toucher& toucher, float now)
{
    std::vector<std::size_t> touched = touched_triggers_of(doors, toucher);
    const std::uint64_t key = toucher.key;
    // A toucher seen for the first time gets an empty list here, so every trigger it is inside
    // counts as entered.
    const std::vector<std::size_t>& before = doors.touched_triggers[key];
    for (const std::size_t t : touched) {
        if (std::ranges::find(before, t) != before.end())
            continue;
        if (toucher.zed)
            zed_touches(doors, t, side_of(doors.triggers[t], toucher.position), *toucher.zed);
        else
            player_touches(doors, t, now);
    }
    // This has to come after the loop, because `before` refers to the very list that is replaced
    // here.
    doors.touched_triggers[key] = std::move(touched);
}

void use_door_trigger(Doors& doors, std::size_t t, glm::vec3 position, float now)
{
    if (t >= doors.triggers.size())
        return;
    DoorTrigger& trigger = doors.triggers[t];
    // The delay is compared with last_use, which holds whole seconds rounded down. With a delay of
    // 2, a use at 10.9 is stored as 10, and the next is accepted from 12.0 on.
    if (static_cast<float>(trigger.record.refire_delay) > now - static_cast<float>(trigger.last_use)) {
        havenrun::write_event("door_use_refused",
                              fmt::format("trigger={} reason=refire_delay", havenrun::field_value(trigger.record.object_name)));
        return;
    }
    const std::uint8_t side = side_of(trigger, position);
    bool used = false;
    bool welded = false;
    for (const std::size_t index : trigger.doors) {
        MoverState& mover = doors.doors[index].mover;
        // Three outcomes are handled: a free door moves, a closed welded door reports its weld,
        // and a closed locked door is logged as refused. A hidden door, or a welded or locked one
        // that is not closed, is passed over silently.
        if (!mover.sealed && !mover.hidden && !mover.record.key_locked) {
            // A nonzero key means a directional door was already opened to a side, so this use
            // closes it, from whichever side it comes.
            if (side != 0 && mover.kind == MoverKind::TriggerToggle && mover.key != 0)
                start_closing(mover, true, "player");
            else
                open_for(mover, side, "player");
            used = true;
        } else if (mover.sealed && !mover.hidden && mover.closed) {
            havenrun::write_event("message", fmt::format("text={} door={}", pkg_assets::text::quoted(WELDED_TEXT),
                                                         havenrun::field_value(mover.record.object_name)));
            welded = true;
            // A welded door counts as used and starts the refire delay, while a trigger with only
            // locked doors does not.
            used = true;
        } else if (mover.record.key_locked && !mover.sealed && !mover.hidden && mover.closed) {
            havenrun::write_event("door_use_refused",
                                  fmt::format("door={} reason=key_locked", havenrun::field_value(mover.record.object_name)));
        }
    }
    if (used)
        trigger.last_use = pkg_assets::saturating_cast<std::int32_t>(std::floor(now));
    // Raised once after the loop, however many of the trigger's doors are welded; the log has one
    // entry for each.
    if (welded)
        doors.messages.push_back({std::nullopt, game::hud::MessageClass::Waiting, WELDED_MESSAGE});
}

void use_and_touch(core::Res<core::Time<core::Virtual>> time, core::Res<core::FrameCount> frames,
                   std::optional<core::Res<render::gpu::Keyboard>> keyboard,
                   std::optional<core::Res<player::walk::MoveMode>> mode,
                   std::optional<core::Res<havenrun::ScriptedInput>> script,
                   core::ResMut<DoorNet> net, core::Query<const player::walk::Walker&> walkers,
                   core::Query<const zeds::zed::Zed&> zeds, core::ResMut<Doors> doors, core::MessageWriter<game::hud::LocalMessage> messages)
{
    // Sends what was queued since the last run and empties the queue, even on a map without
    // triggers. Messages raised further down therefore go out on the next run.
    for (game::hud::LocalMessage& message : std::exchange(doors->messages, {}))
        messages.write(std::move(message));
    if (doors->triggers.empty())
        return;
    const float now = time->elapsed_seconds();
    std::optional<Toucher> player;
    const bool walking = mode && **mode == player::walk::MoveMode::Walk;
    if (const player::walk::Walker* walker = walkers.single(); walking && walker) {
        const glm::vec3 centre = map::served_point(walker->center);
        player = Toucher{0, centre, 20.0f, 50.0f, std::nullopt};
        touch_triggers(*doors, *player, now);
    }
    // Key 0 is listed even when the player is not walking, so the player's list survives. Resuming
    // the walk inside the same trigger is then not a new entry.
    std::vector<std::uint64_t> present = {0};
    for (const zeds::zed::Zed& zed : zeds) {
        if (zed.is_dead())
            continue;
        const Toucher toucher{zed.id + 1, map::served_point(zed.position), zed.collision_radius, zed.collision_height,
                              zed.id};
        touch_triggers(*doors, toucher, now);
        present.push_back(toucher.key);
    }
    // A zed that died or went keeps no list.
    std::erase_if(doors->touched_triggers,
                  [&](const auto& entry) { return std::ranges::find(present, entry.first) == present.end(); });
    // Without a walking player there is no position to use from, so key and script are not even
    // asked. The touches above must run first, because a use applies to the triggers touched in
    // this frame.
    if (!player || !use_requested(keyboard, script, frames->value))
        return;
    const std::vector<std::size_t>& used = doors->touched_triggers[0];
    std::vector<std::string> names;
    for (const std::size_t t : used)
        names.push_back(havenrun::field_value(doors->triggers[t].record.object_name));
    const glm::vec3 at = player->position;
    havenrun::write_event("use_pressed", fmt::format("at=({}, {}, {}) triggers=[{}]", whole_number_text(at.x),
                                                     whole_number_text(at.y), whole_number_text(at.z),
                                                     fmt::join(names, " ")));
    // A client's uses go to the host, which runs the doors.
    if (net->role == DoorRole::Client) {
        // Both loops walk a copy, since the calls receive the doors by mutable reference and a
        // change to the stored list would break the iteration.
        for (const std::size_t t : std::vector<std::size_t>(used))
            send_use(*doors, *net, t, at);
        return;
    }
    for (const std::size_t t : std::vector<std::size_t>(used))
        use_door_trigger(*doors, t, at, now);
}

} // namespace world::door
