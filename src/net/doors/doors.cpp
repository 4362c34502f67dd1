// The door and map-effect exchange's systems: they move the door code's and
// the effects' lists to and from the links, filter them by map and log them.
#include "net/doors.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "base/event_log.hpp"
#include "net/carried.hpp"
#include "net/links/links.hpp"
#include "net/player_messages.hpp"
#include "net/protocol/debug_text.hpp"
#include "net/server/peer_log.hpp"
#include "net/zeds/zeds.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/collision.hpp"
#include "world/physics.hpp"
#include "world/shootable.hpp"
#include "world/smashable.hpp"
#include "world/events_dispatch.hpp"
#include "world/events_net.hpp"
#include "world/map.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <numeric>

namespace net::doors {
namespace {

using world::door::DoorNet;
using world::door::DoorNetState;
using world::events::MapEffectNet;

// Counts the clients that protocol::send reports for, which the callers write to the log as
// "clients=". Without a link, or with a link that has no end yet, nothing is sent and the count is
// 0; callers carry on as usual.
template <class M>
std::size_t send_to_clients(const std::optional<core::Res<protocol::NetLink>>& net, const links::ClientLinks& links,
                            const M& message)
{
    std::size_t sent = 0;
    // The link resource can exist while its end does not, so both are checked before the end is
    // dereferenced.
    if (net && (*net)->end)
        for (const links::LinkTarget& client : links::remote_clients(links))
            sent += protocol::send(*(*net)->end, client.peer, message);
    return sent;
}

std::string bools_sum(const std::vector<bool>& list)
{
    return std::to_string(std::count(list.begin(), list.end(), true));
}

// The 64-bit start value makes the whole sum 64-bit: two counters of 3000000000 give 6000000000,
// where a 32-bit sum would wrap to 1705032704.
std::uint64_t triggers_sum(const std::vector<std::uint32_t>& list)
{
    return std::accumulate(list.begin(), list.end(), std::uint64_t{0});
}

// Counts the panes in one state; the log lines here name state 1 cracked and state 2 broken.
std::size_t glass_count(const std::vector<std::uint8_t>& glass, std::uint8_t state)
{
    return static_cast<std::size_t>(std::count(glass.begin(), glass.end(), state));
}

// ---- client

void send_door_requests(core::ResMut<DoorNet> doors, std::optional<core::Res<protocol::NetLink>> net,
                        core::Res<NetTravel> travel, links::HostConnection connection)
{
    // All the conditions are tested before the queue is touched, so requests made without a
    // connection stay in requests_out and go out once there is one, stamped with the travel loaded
    // at that time.
    if (doors->requests_out.empty() || !net || !(*net)->end || !links::one_connection(connection))
        return;
    // The exchange empties the queue as the loop starts, so a request is sent once; the list it
    // returns lives until the loop ends.
    for (const world::door::DoorRequest& request : std::exchange(doors->requests_out, {})) {
        havenrun::write_event("net_door_request_sent",
                              fmt::format("{} travel={}", protocol::debug_text(request), travel->loaded));
        protocol::send(*(*net)->end, link::HOST_PEER, stamp_message(*travel, request));
    }
}

// Puts the host's newest door list where the door code finds it. Each message carries the whole
// list, so when several arrive in one frame the last one that fits the loaded map stands. The
// dropped count is kept between runs and only grows.
void receive_door_states(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                         core::ResMut<DoorNet> doors, core::Local<std::uint32_t> dropped)
{
    if (!net)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        // The read yields nothing for events of another kind. The events are left in the link, as
        // the other receivers walk the same list in the same frame.
        std::optional<protocol::DoorStates> states = protocol::read<protocol::DoorStates>(event);
        if (!states)
            continue;
        // Door states are known only by their place in the list, so a list from another map would
        // land on the wrong doors. The loop goes on, since a later event may carry the right
        // travel.
        if (!stamp_matches(*travel, states->travel, link::Side::Client)) {
            ++*dropped;
            havenrun::write_event("net_doors_dropped", fmt::format("travel={} loaded={} dropped={}", states->travel,
                                                                   travel->loaded, *dropped));
            continue;
        }
        // Logs the first list and each one that differs from it in turn; the host's two-second
        // repeats of an unchanged list stay out of the log. It has to come before the move below,
        // which takes the list away.
        if (!doors->received || *doors->received != states->doors)
            havenrun::write_event("net_doors_received",
                                  fmt::format("doors={} travel={}", states->doors.size(), states->travel));
        doors->received = std::move(states->doors);
    }
}

// Queues the host's fired events for this client's trigger graph. States replace one another, but
// an event happens once, so these are appended and none overwrites another.
void receive_map_events(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                        core::ResMut<DoorNet> doors)
{
    if (!net)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<protocol::MapEventsMsg> fired = protocol::read<protocol::MapEventsMsg>(event);
        if (!fired)
            continue;
        // An event names its targets in the map it was fired in, so one message from another
        // travel is dropped with all its events.
        if (!stamp_matches(*travel, fired->travel, link::Side::Client)) {
            havenrun::write_event("net_map_events_dropped", fmt::format("travel={} loaded={} events={}", fired->travel,
                                                                        travel->loaded, fired->events.size()));
            continue;
        }
        // Appending keeps the order in which the host fired them, both within a message and
        // between messages.
        for (world::door::FiredEvent& one : fired->events)
            doors->map_events_in.push_back(std::move(one));
    }
}

// Compares what the client holds with a new message, so that repeats can be skipped. The kept
// smash states are bytes and the message's are bools, so the bytes are turned into bools first:
// {0, 1} becomes {false, true}.
bool same_effects(const MapEffectNet& kept, const protocol::MapEffectStates& got)
{
    // Until all four lists are set there is nothing to compare, so the first message counts as
    // different and is taken. The test also guards the dereferences below.
    if (!kept.received_trigger_lights || !kept.emitter_triggers || !kept.received_glass_states ||
        !kept.received_smash_states)
        return false;
    std::vector<bool> smashed;
    for (const std::uint8_t state : *kept.received_smash_states)
        smashed.push_back(state != 0);
    return *kept.received_trigger_lights == got.lights_on && *kept.emitter_triggers == got.emitter_triggers &&
           *kept.received_glass_states == got.glass && smashed == got.smashed;
}

// Takes over the host's effect states when they differ from those held. The effects resource is
// optional here because build() of this file inserts only DoorNet.
void receive_map_effects(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                         std::optional<core::ResMut<MapEffectNet>> effects)
{
    if (!net || !effects)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<protocol::MapEffectStates> got = protocol::read<protocol::MapEffectStates>(event);
        if (!got)
            continue;
        if (!stamp_matches(*travel, got->travel, link::Side::Client)) {
            havenrun::write_event("net_map_effects_dropped",
                                  fmt::format("travel={} loaded={}", got->travel, travel->loaded));
            continue;
        }
        MapEffectNet& kept = **effects;
        // A repeat of what is already held is neither stored nor logged again.
        if (same_effects(kept, *got))
            continue;
        havenrun::write_event("net_map_effects_received",
                              fmt::format("lights_on={} emitter_triggers={} glass_broken={}", bools_sum(got->lights_on),
                                          triggers_sum(got->emitter_triggers), glass_count(got->glass, 2)));
        kept.received_trigger_lights = got->lights_on;
        // This list has one field for both directions: the host reads it in current_effects and
        // the client writes it here. The other three have separate received fields.
        kept.emitter_triggers = got->emitter_triggers;
        kept.received_glass_states = got->glass;
        // Stored as bytes of 1 and 0, the form same_effects turns back into bools at the next
        // message.
        std::vector<std::uint8_t> smashed;
        for (const bool state : got->smashed)
            smashed.push_back(state ? 1 : 0);
        kept.received_smash_states = std::move(smashed);
    }
}

// ---- host

// The sender as the host holds it: its pawn record's place while it lives,
// and the most one hit of a weapon it may use deals (a grenade is thrown
// whatever the pawn holds, so every one of them counts).
world::door::DoorSender door_sender(const core::Query<const protocol::NetPawn&>& pawns,
                                    const carried::CarriedWeapons* carried, std::uint64_t peer)
{
    world::door::DoorSender sender;
    // The place stays empty when the peer has no active, living pawn, and the door code is handed
    // the sender without one.
    for (const protocol::NetPawn& pawn : pawns)
        if (pawn.peer == peer && pawn.pawn.active && !pawn.pawn.dead)
            sender.pawn = world::map::served_point(pawn.pawn.loc);
    // The largest value over the usable weapons is kept: with damages 35 and 90 the limit is 90 *
    // HIT_DAMAGE_SLACK + 1. It stays unset when the weapon records are absent or the player has no
    // usable weapon, which is not the same as a limit of 0.
    if (carried)
        for (const weapons::weapon::WeaponLimits* weapon : carried::usable_weapons(*carried, peer))
            sender.most_hit = std::max(sender.most_hit.value_or(0.0f),
                                       weapon->damage * zeds::HIT_DAMAGE_SLACK + 1.0f);
    return sender;
}

// A map actor a shot names as the host has it, and its own collider.
struct ShotPlace {
    zeds::ShotTarget target;
    // Left out of the sight check, so the actor does not hide itself; none for a trigger.
    std::optional<core::Entity> collider;
};

// Where the map actor a shot names stands; none when the map lacks it.
std::optional<ShotPlace> shot_place(const world::door::Doors& doors, const world::events::MapEvents* events,
                                    const world::smashable::Smashables* props,
                                    const world::shootable::MapShotTarget& target)
{
    using Kind = world::shootable::MapShotTarget::Kind;
    // The index comes from the client's message, so each case checks it against the host's own
    // list before using it.
    const std::size_t i = target.index;
    // The map's lists hold served positions, while pawn records and sight rays use engine ones, so
    // the point is converted here for every kind.
    const auto at = [](glm::vec3 served, float extent, std::optional<core::Entity> collider) {
        return ShotPlace{{world::map::engine_point(served), extent}, collider};
    };
    switch (target.kind) {
    case Kind::Door:
        if (i < doors.doors.size())
            return at(doors.doors[i].mover.pos, doors.doors[i].mover.record.collision_radius,
                      doors.doors[i].mover.collider);
        break;
    case Kind::Mover:
        if (i < doors.movers.size())
            return at(doors.movers[i].pos, doors.movers[i].record.collision_radius, doors.movers[i].collider);
        break;
    // Radius plus height reaches at least as far as any point of the trigger's cylinder: with
    // radius 30 and height 40 a rim point is at most 50 from the centre, and the extent is 70.
    case Kind::Trigger:
        if (events && i < events->triggers.size())
            return at(events->triggers[i].location,
                      events->triggers[i].collision_radius + events->triggers[i].collision_height, std::nullopt);
        break;
    case Kind::Smashable:
        if (props && i < props->props.size())
            return at(props->props[i].location, props->props[i].radius, props->props[i].collider);
        break;
    }
    // Reached when the index is past the list's end or the list's resource is absent.
    return std::nullopt;
}

// The level's lines of sight to a shot's target: its own collider hides
// nothing of it, and a door or mover standing on its origin shows above it.
zeds::SightLine target_sight(const world::physics::PhysicsWorld& level, std::optional<core::Entity> collider)
{
    // The ray ends this far before the point, so the surface the point lies on does not count as
    // hiding it.
    constexpr float SURFACE_SLACK = 1.0f; // engine units short of the point
    constexpr float RAISED = 1.0f;        // engine units above it
    world::physics::QueryFilter filter = world::collision::level_trace_filter();
    if (collider)
        filter.excluded.push_back(*collider);
    // The filter is copied but the level is held by reference, so the returned sight line must not
    // outlive the physics world. judge_shot uses it within the same call.
    const auto clear = [&level, filter](glm::vec3 from, glm::vec3 to) {
        const glm::vec3 line = to - from;
        const float length = glm::length(line);
        // A line of one unit or less is clear without a ray, which also keeps a zero length out of
        // the division. A line of 300 units casts a ray of 299.
        return !(length > SURFACE_SLACK) ||
               !level.cast_ray(from, line / length, length - SURFACE_SLACK, filter, world::physics::RayMode::Solid);
    };
    // The raised line is tried only when the direct one is blocked; either being clear is enough.
    return [clear](glm::vec3 from, glm::vec3 to) {
        return clear(from, to) || clear(from, to + glm::vec3(0.0f, RAISED, 0.0f));
    };
}

// What the host judges a client's shots on the map by: the level, what
// stands in it, the clock and each player's shot budget.
struct ShotWorld {
    static constexpr bool param_group = true;
    std::optional<core::Res<world::physics::PhysicsWorld>> physics;
    std::optional<core::Res<world::door::Doors>> doors;
    std::optional<core::Res<world::events::MapEvents>> events;
    std::optional<core::Res<world::smashable::Smashables>> props;
    core::Res<core::Time<core::Real>> real;
    // One budget per peer id, kept from frame to frame. ShotJudge is built anew on each run and
    // only refers to it, so what a player has spent carries over.
    core::Local<std::map<std::uint64_t, zeds::HitBudget>> budgets;
};

// What the host judges a client's shots on the map by, for one frame.
struct ShotJudge {
    // The members borrow from the system's parameters and must not be kept past its run. A null
    // pointer means that the resource is absent.
    const core::Query<const protocol::NetPawn&>& pawns;
    const carried::CarriedWeapons* carried;
    const world::physics::PhysicsWorld* physics;
    const world::door::Doors& doors;
    const world::events::MapEvents* events;
    const world::smashable::Smashables* props;
    std::map<std::uint64_t, zeds::HitBudget>& budgets;
    double now = 0.0;
};

// The shooter and the weapon its pawn holds, as the host's records have them;
// none while the host has no pawn of the player in its match.
struct HeldWeapon {
    zeds::HostShooter shooter;
    // Null when the weapon records are absent, the pawn holds no weapon, or what it holds is not
    // among the player's usable ones.
    const weapons::weapon::WeaponLimits* weapon = nullptr;
};
// Uses the peer's first active pawn record. A dead pawn is still returned, with alive false, so
// that death is left to judge_map_shot and only a missing pawn gives none.
std::optional<HeldWeapon> held_weapon(const ShotJudge& judge, std::uint64_t peer)
{
    for (const protocol::NetPawn& pawn : judge.pawns) {
        if (pawn.peer != peer || !pawn.pawn.active)
            continue;
        HeldWeapon held;
        held.shooter.alive = !pawn.pawn.dead;
        held.shooter.loc = pawn.pawn.loc;
        if (judge.carried && pawn.pawn.weapon)
            held.weapon = carried::usable_class(*judge.carried, peer, *pawn.pawn.weapon);
        return held;
    }
    return std::nullopt;
}

// Judges a client's shot as the host judges its hits; true when it may go on.
bool judge_shot(ShotJudge& judge, server::PeerLines& lines, std::uint64_t peer,
                const world::door::ShootRequest& shot)
{
    // The target is looked up first: a shot at something the map lacks goes on without a pawn
    // lookup and without touching the budget.
    const std::optional<ShotPlace> place = shot_place(judge.doors, judge.events, judge.props, shot.target);
    if (!place)
        return true; // the door code drops a shot at what the map lacks
    const std::optional<HeldWeapon> held = held_weapon(judge, peer);
    if (!held) {
        // A client plays on its own before the host's match takes it in.
        if (server::take_peer_line(lines, peer))
            havenrun::write_event("door_request_dropped",
                                  fmt::format("peer={} reason=no_pawn request=shoot target={}", peer,
                                              world::shootable::target_text(shot.target)));
        return false;
    }
    const auto [shooter, weapon] = *held;
    // Without a physics world there is nothing to cast rays in, so an empty sight line is handed
    // on. The target's own collider goes in to be excluded.
    const zeds::SightLine sight = judge.physics ? target_sight(*judge.physics, place->collider) : zeds::SightLine{};
    // The index operator creates a fresh budget at a player's first judged shot. The weapon may be
    // null here.
    const std::optional<std::string_view> refusal =
        zeds::judge_map_shot(shooter, weapon, place->target, shot.damage, judge.budgets[peer], judge.now, sight);
    if (!refusal)
        return true;
    // The line records what the judgement saw, with "none" for a missing weapon and, for a dead
    // shooter, in place of the distance.
    server::refuse(lines, peer, "door_request_refused", *refusal,
                   fmt::format("request=shoot target={} damage={} weapon={} shooter_gu={}",
                               world::shootable::target_text(shot.target), pkg_assets::text::plain(shot.damage),
                               weapon ? havenrun::field_value(weapon->item_name) : std::string("none"),
                               shooter.alive ? fmt::format("{:.0f}", zeds::served_distance(shooter.loc, place->target.at))
                                             : std::string("none")));
    return false;
}

// Turns the players' messages into the door code's requests_in. Shots must pass judge_shot first;
// other requests are queued directly. Each entry carries the sender as the host's own records show
// it, not as the client describes itself.
void receive_door_requests(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                           links::PlayerLinks players, core::Query<const protocol::NetPawn&> pawns,
                           std::optional<core::Res<carried::CarriedWeapons>> carried, core::ResMut<DoorNet> doors,
                           core::ResMut<server::PeerLines> lines, ShotWorld world)
{
    if (!net)
        return;
    // Stands in when the map has no doors resource, so a shot at a door or mover finds no place.
    // The judge keeps a reference to it, so it must be declared before the judge and live as long.
    const world::door::Doors none;
    ShotJudge judge{pawns,
                    carried ? &**carried : nullptr,
                    world.physics ? &**world.physics : nullptr,
                    world.doors ? **world.doors : none,
                    world.events ? &**world.events : nullptr,
                    world.props ? &**world.props : nullptr,
                    *world.budgets,
                    world.real->elapsed_seconds_f64()};
    // Spending log lines through this reference does not mark the PeerLines resource as changed.
    server::PeerLines& log = lines.bypass_change_detection();
    for (auto& [peer, request] : from_players<world::door::DoorRequest>(**net, *travel, players, "door_request", log)) {
        // The pointer looks into the request, so the judging must be finished before the request
        // is moved into the queue below.
        if (const auto* shot = std::get_if<world::door::ShootRequest>(&request); shot && !judge_shot(judge, log, peer, *shot))
            continue;
        doors->requests_in.push_back(
            {peer, std::move(request), door_sender(pawns, carried ? &**carried : nullptr, peer)});
    }
}

// Sends the whole door list when doors_due says so, with or without clients to receive it. The
// repeats bring a client that joined after the last change up to date within about two seconds.
void send_door_states(core::Res<core::Time<core::Real>> real, core::Res<DoorNet> doors, core::Res<NetTravel> travel,
                      std::optional<core::Res<protocol::NetLink>> net, links::ClientLinks links,
                      core::Local<LastSentDoors> last)
{
    const double now = real->elapsed_seconds();
    const Send due = doors_due(*last, doors->states_out, now);
    if (due == Send::No)
        return;
    const std::size_t sent = send_to_clients(net, links, protocol::DoorStates{travel->loaded, doors->states_out});
    // This must run before the last list is replaced, as changed_doors compares the old one with
    // the new. Repeats are sent without a log line.
    if (due == Send::Changed)
        havenrun::write_event("net_doors_sent", fmt::format("clients={} doors={} changed=[{}]", sent,
                                                            doors->states_out.size(),
                                                            changed_doors(last->states, doors->states_out)));
    *last = LastSentDoors{doors->states_out, now};
}

// Sends this frame's fired events once. There is no repeat as there is for states, so a client
// that is not connected now does not get them later.
void send_map_events(core::ResMut<DoorNet> doors, core::Res<NetTravel> travel,
                     std::optional<core::Res<protocol::NetLink>> net, links::ClientLinks links)
{
    if (doors->map_events_out.empty())
        return;
    // The queue is emptied even when there is no link or no client, so old events do not pile up
    // and fire late.
    const protocol::MapEventsMsg fired{travel->loaded, std::exchange(doors->map_events_out, {})};
    const std::size_t sent = send_to_clients(net, links, fired);
    std::vector<std::string> items;
    // Gives items such as "Gate:trigger" or "Gate:untrigger", joined by spaces in the log line.
    for (const world::door::FiredEvent& event : fired.events)
        items.push_back(fmt::format("{}:{}", havenrun::field_value(event.name), event.trigger ? "trigger" : "untrigger"));
    havenrun::write_event("net_map_events_sent", fmt::format("clients={} events=[{}]", sent, fmt::join(items, " ")));
}

// Builds the message from the host's own fields of MapEffectNet, not from the received ones that a
// client fills.
protocol::MapEffectStates current_effects(const MapEffectNet& effects, std::uint32_t travel)
{
    protocol::MapEffectStates out;
    out.travel = travel;
    out.lights_on = effects.trigger_lights;
    // Emitter counts that are not set are sent as an empty list, which effects_due treats like a
    // map without emitters.
    out.emitter_triggers = effects.emitter_triggers.value_or(std::vector<std::uint32_t>{});
    out.glass = effects.glass_states;
    for (const std::uint8_t state : effects.smash_states)
        out.smashed.push_back(state != 0);
    return out;
}

void send_map_effects(core::Res<core::Time<core::Real>> real, std::optional<core::Res<MapEffectNet>> effects,
                      core::Res<NetTravel> travel, std::optional<core::Res<protocol::NetLink>> net,
                      links::ClientLinks links, core::Local<LastSentEffects> last)
{
    if (!effects)
        return;
    const double now = real->elapsed_seconds();
    // The state is built on every run, because effects_due needs the complete message to compare
    // with the last one sent.
    protocol::MapEffectStates current = current_effects(**effects, travel->loaded);
    const Send due = effects_due(*last, current, now);
    if (due == Send::No)
        return;
    const std::size_t sent = send_to_clients(net, links, current);
    // For three lights on out of eight this writes "lights_on=3/8". It reads the current state, so
    // it has to stay ahead of the move into the last one.
    if (due == Send::Changed)
        havenrun::write_event("net_map_effects_sent",
                              fmt::format("clients={} lights_on={}/{} emitter_triggers={} glass_broken={} "
                                          "glass_cracked={}",
                                          sent, bools_sum(current.lights_on), current.lights_on.size(),
                                          triggers_sum(current.emitter_triggers), glass_count(current.glass, 2),
                                          glass_count(current.glass, 1)));
    *last = LastSentEffects{std::move(current), now};
}

// The limit itself counts as due: after a send at 10.0 a repeat is not due at 11.9 but is at 12.0.
bool repeat_due(double sent_at, double now)
{
    return !(now - sent_at < STATES_REPEAT);
}

} // namespace

// An empty list is not sent, even when doors were sent before: going from 5 doors to 0 gives No,
// and from 0 to 5 gives Changed. An equal list goes out only as a repeat, and any other difference
// goes out at once.
Send doors_due(const LastSentDoors& last, const std::vector<DoorNetState>& now_states, double now)
{
    if (now_states.size() == last.states.size()) {
        if (now_states.empty())
            return Send::No;
        if (now_states == last.states)
            return repeat_due(last.sent_at, now) ? Send::Repeat : Send::No;
        return Send::Changed;
    }
    // The sizes differ here. When the list has emptied, the caller keeps its last sent list, and
    // the next doors are compared with that one.
    return now_states.empty() ? Send::No : Send::Changed;
}

Send effects_due(const LastSentEffects& last, const protocol::MapEffectStates& current, double now)
{
    // A map with only smashable props still sends them, as the glass does.
    if (current.lights_on.empty() && current.emitter_triggers.empty() && current.glass.empty() &&
        current.smashed.empty())
        return Send::No;
    // The last sent state starts out empty, so the first state with anything in it counts as
    // changed and does not wait for a repeat.
    if (!(current == last.effects))
        return Send::Changed;
    return repeat_due(last.sent_at, now) ? Send::Repeat : Send::No;
}

// A door past the end of the earlier list counts as changed: with 2 doors before and 3 after, of
// which door 1 differs, items 1 and 2 are listed. Doors that are gone are not named, and no change
// gives an empty text.
std::string changed_doors(const std::vector<DoorNetState>& before, const std::vector<DoorNetState>& after)
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (i >= before.size() || !(before[i] == after[i]))
            items.push_back(fmt::format("{}:open={}:weld={}:sealed={}:dead={}", i, after[i].open,
                                        world::door::whole_number_text(after[i].weld), after[i].sealed,
                                        after[i].dead));
    return fmt::format("{}", fmt::join(items, " "));
}

void build(core::App& app, const NetMode& mode)
{
    if (mode.role == NetMode::Role::Off)
        return;
    // Every door system here except send_map_effects and receive_map_effects requires this
    // resource, so it is inserted along with them. Its role tells the door code which side it runs
    // on.
    DoorNet fresh;
    fresh.role = mode.is_host() ? world::door::DoorRole::Host : world::door::DoorRole::Client;
    app.insert_resource(std::move(fresh));
    if (mode.is_host()) {
        app.add_systems(core::Update, core::systems(receive_door_requests, send_door_states, send_map_effects));
        // Running after the trigger graph lets the events it fired go out in the same frame
        // instead of the next.
        app.add_systems(core::Update, core::systems(send_map_events).after(world::events::map_triggers));
        return;
    }
    app.add_systems(core::Update, core::systems(send_door_requests, receive_door_states, receive_map_effects));
    // Running before the trigger graph puts the host's events in map_events_in in time for this
    // frame's pass.
    app.add_systems(core::Update, core::systems(receive_map_events).before(world::events::map_triggers));
}

} // namespace net::doors
