// The door side of a network game: the role, the per-map request and state
// lists that the network play layer fills and empties, the host applying
// clients' requests and publishing its door states, and a client following them.
#include <fmt/format.h>

#include "base/event_log.hpp"
#include "net/server/peer_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/door/damage.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"
#include "world/door/use.hpp"
#include "weapons/weapon/perk.hpp"
#include "weapons/weapon/tools.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace world::door {
namespace {

// The class comparison ignores case. Both the published list and the client's reading of it pick
// movers through this one test, so a change here moves indexes on both sides.
bool is_client_mover(const MoverState& mover)
{
    return pkg_assets::text::equals_ignoring_ascii_case(mover.record.class_name, "ClientMover");
}

// The target key is filled only while an open is pending. Otherwise it stays empty, and the
// receiving side reads that as opening without a key or closing without one.
DoorNetState state_of(const MoverState& mover, float weld, bool sealed, bool dead)
{
    std::optional<std::uint8_t> target;
    if (mover.pending_open)
        target = mover.pending_open_key;
    return {weld, target, door_is_open(mover), sealed, dead};
}

// Whether a line about a peer's request may be written: within the peer's
// budget on a host that keeps one.
bool peer_line(net::server::PeerLines* lines, std::uint64_t peer)
{
    return !lines || net::server::take_peer_line(*lines, peer);
}

// Applies one request that judge_door_request has let through. Uses and welds act on the doors at
// once, while map uses and shots are only queued with their peer for another system to take.
void host_request(Doors& doors, DoorNet& net, const PeerDoorRequest& entry, net::server::PeerLines* lines,
                  float now)
{
    if (const auto* use = std::get_if<UseRequest>(&entry.request)) {
        // The judge passes an index beyond the list without a refusal, so this bound is what keeps
        // it from reaching the array. Such a request is dropped without a log line; the weld
        // branch does the same.
        if (use->trigger >= doors.triggers.size())
            return;
        if (peer_line(lines, entry.peer))
            havenrun::write_event("door_use_remote",
                                  fmt::format("peer={} trigger={} at=({}, {}, {})", entry.peer,
                                              havenrun::field_value(doors.triggers[use->trigger].record.object_name),
                                              whole_number_text(use->user.x), whole_number_text(use->user.y),
                                              whole_number_text(use->user.z)));
        // The HUD lines of a remote use are the client's, not the host's.
        const std::size_t shown = doors.messages.size();
        use_door_trigger(doors, use->trigger, use->user, now);
        doors.messages.resize(shown);
    } else if (const auto* map_use = std::get_if<UseMapTriggerRequest>(&entry.request)) {
        net.map_uses_in.push_back({entry.peer, map_use->user});
    } else if (const auto* weld = std::get_if<WeldRequest>(&entry.request)) {
        if (weld->door >= doors.doors.size())
            return;
        // The hit is applied before the line is written, so the logged weld and sealed values are
        // those after the hit. It is applied whether or not the peer still has log budget.
        const std::string result = apply_weld_hit(doors, weld->door, weld->damage, weld->unweld);
        const DoorEntry& door = doors.doors[weld->door];
        if (peer_line(lines, entry.peer))
            havenrun::write_event("weld_hit_remote",
                                  fmt::format("peer={} mode={} door={} damage={} {} weld={:.1f} sealed={}",
                                              entry.peer, weld->unweld ? "unweld" : "weld",
                                              havenrun::field_value(door.mover.record.object_name),
                                              pkg_assets::text::plain(weld->damage),
                                              result, door.weld, door.mover.sealed));
    } else if (const auto* shot = std::get_if<ShootRequest>(&entry.request)) {
        net.shots_in.push_back({entry.peer, shot->target, shot->damage, shot->frag});
    }
}

// Perk level put into the weld speed when the host works out the fastest welding it accepts.
constexpr std::uint8_t TOP_PERK_LEVEL = 6;

std::string request_text(const DoorRequest& request)
{
    if (const auto* use = std::get_if<UseRequest>(&request))
        return fmt::format("use trigger={} at=({}, {}, {})", use->trigger, whole_number_text(use->user.x),
                           whole_number_text(use->user.y), whole_number_text(use->user.z));
    if (const auto* map_use = std::get_if<UseMapTriggerRequest>(&request))
        return fmt::format("map_use at=({}, {}, {})", whole_number_text(map_use->user.x),
                           whole_number_text(map_use->user.y), whole_number_text(map_use->user.z));
    if (const auto* weld = std::get_if<WeldRequest>(&request))
        return fmt::format("{} door={} damage={}", weld->unweld ? "unweld" : "weld", weld->door,
                           pkg_assets::text::plain(weld->damage));
    // std::get throws when the variant holds something else, so a new kind of request needs its
    // own branch above this line.
    const auto& shot = std::get<ShootRequest>(request);
    return fmt::format("shoot damage={} frag={}", pkg_assets::text::plain(shot.damage), shot.frag);
}

// Counts a refused request and logs it within the peer's budget; a host
// without a server (a test's) keeps no budget and writes no line.
void refuse_request(net::server::PeerLines* lines, const PeerDoorRequest& entry, std::string_view reason)
{
    if (lines)
        net::server::refuse(*lines, entry.peer, "door_request_refused", reason,
                            "request=" + request_text(entry.request));
}

// Opens or closes a mover toward the host's wish.
void follow_openness(MoverState& mover, const DoorNetState& state, bool was_open)
{
    if (state.open == was_open)
        return;
    if (state.open)
        open_to_key(mover, state.open_target.has_value(), state.open_target.value_or(0), "host");
    else
        start_closing(mover, state.open_target.has_value(), "host");
}

// Brings one door in line with the host's state. Weld and seal are written first, then breaking or
// restoring runs only where the dead flag and the door disagree, and opening or closing comes
// last, on the door as it then stands.
void follow_door(Doors& doors, std::size_t index, const DoorNetState& state, bool was_open, DoorChanges& changes)
{
    DoorEntry& door = doors.doors[index];
    // The weld is kept twice, on the trigger and on the door. Path costs read the trigger's copy,
    // so both have to be written together.
    if (door.trigger)
        doors.triggers[*door.trigger].weld = state.weld;
    door.weld = state.weld;
    door.mover.sealed = state.sealed;
    if (state.dead && !door.broken)
        break_door(doors, index, "host", changes);
    if (!state.dead && door.broken) {
        restore_door(door, changes);
        log_mover_event(door.mover, "respawned", "host");
    }
    follow_openness(door.mover, state, was_open);
}

} // namespace

// The order is the protocol: every door first, then the client movers in the order of
// doors.movers. The entries carry no names, so client_door_net must count the same way. With 3
// doors and 2 client movers, entry 4 is the second client mover.
std::vector<DoorNetState> door_states(const Doors& doors)
{
    std::vector<DoorNetState> states;
    for (const DoorEntry& door : doors.doors)
        states.push_back(state_of(door.mover, door.weld, door.mover.sealed, door.broken));
    for (const MoverState& mover : doors.movers)
        if (is_client_mover(mover))
            states.push_back(state_of(mover, 0.0f, false, false));
    return states;
}

void host_door_net(Doors& doors, DoorNet& net, DoorChecks& checks, const DoorLimits& limits,
                   net::server::PeerLines* lines, float now)
{
    // The queue is swapped for an empty one before the loop, so each request is handled once and
    // the list being walked is not the one others append to.
    for (const PeerDoorRequest& entry : std::exchange(net.requests_in, {})) {
        // The budget lives in the checks under the peer and is passed by reference, because
        // judging a weld also spends from it. A peer's welds in one batch thus draw on the same
        // budget.
        WeldBudget& weld = checks.welds[entry.peer];
        if (const auto reason = judge_door_request(doors, entry.request, entry.sender, weld, limits, now))
            refuse_request(lines, entry, *reason);
        else
            host_request(doors, net, entry, lines, now);
    }
    // Taken after the requests, so clients are told of their effects in the same call.
    net.states_out = door_states(doors);
}

// Derives the most that a client's welder may do from the first weapon that has one. Without a
// weapon list or a welder the default DoorLimits apply.
DoorLimits carried_welder_limits(const weapons::weapon::Weapons* weapons)
{
    if (weapons)
        for (const weapons::weapon::WeaponDef& weapon : weapons->weapons) {
            if (!weapon.welder)
                continue;
            // The modes are merged into one upper bound: the highest minimum damage with the
            // shortest interval, even if they come from different modes. With no fire modes the
            // interval stays infinite, which welder_limits rejects, giving the default limits.
            float base = 0.0f;
            float interval = std::numeric_limits<float>::infinity();
            for (const weapons::weapon::FireMode& mode : weapon.fire_modes) {
                base = std::max(base, mode.combat.damage_min);
                interval = std::min(interval, mode.fire_rate);
            }
            const float fastest = weapons::weapon::input::weld_speed(weapons::weapon::perk::SUPPORT, TOP_PERK_LEVEL);
            // The cheaper mode gives the most ticks per tank, and the floor of 1 keeps a free mode
            // from dividing by zero. A tank of 100 at a cost of 10 gives 100 / 10 + 1 = 11 ticks
            // of burst.
            const std::uint32_t cost = std::max(std::min(weapon.welder->fire_cost, weapon.welder->alt_fire_cost), 1u);
            return welder_limits(std::trunc(fastest * base), interval,
                                 static_cast<float>(weapon.welder->max_fuel / cost + 1));
        }
    return DoorLimits{};
}

void client_door_net(Doors& doors, DoorNet& net, DoorChanges& changes)
{
    if (!net.received)
        return;
    // These are pointers into doors.movers, so that vector must not grow or shrink before the loop
    // below ends.
    std::vector<MoverState*> client_movers;
    for (MoverState& mover : doors.movers)
        if (is_client_mover(mover))
            client_movers.push_back(&mover);
    const std::size_t networked = doors.doors.size() + client_movers.size();
    // A size mismatch, as on the first list after a map change, forgets everything applied, so
    // each received entry is acted on afresh.
    if (net.applied.size() != networked)
        net.applied.assign(networked, std::nullopt);
    // A longer list comes from another build of the map: what lies beyond ours is not applied.
    const std::size_t count = std::min(net.received->size(), networked);
    for (std::size_t i = 0; i < count; ++i) {
        const DoorNetState& state = (*net.received)[i];
        std::optional<DoorNetState>& applied = net.applied[i];
        // An empty slot never equals a state, so the first state for a door gets through.
        if (applied == state)
            continue;
        // Must be read before the slot is overwritten on the next line. When nothing was applied
        // yet, the mover's own openness stands in for the earlier wish.
        const std::optional<bool> was_open = applied ? std::optional<bool>(applied->open) : std::nullopt;
        applied = state;
        if (i < doors.doors.size()) {
            follow_door(doors, i, state, was_open.value_or(door_is_open(doors.doors[i].mover)), changes);
        } else {
            // Indexes past the doors count into the client movers: with 3 doors, entry 3 is client
            // mover 0.
            MoverState& mover = *client_movers[i - doors.doors.size()];
            follow_openness(mover, state, was_open.value_or(door_is_open(mover)));
        }
    }
}

void door_net(core::Res<core::Time<core::Virtual>> time, core::ResMut<DoorNet> net, core::ResMut<Doors> doors,
              core::Commands commands, core::Query<render::gpu::Visibility&> visibility,
              std::optional<core::Res<render::particles::EffectLibrary>> library,
              std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, core::Local<EffectSeeds> seeds,
              core::ResMut<DoorChecks> checks, std::optional<core::Res<weapons::weapon::Weapons>> weapons,
              std::optional<core::ResMut<net::server::PeerLines>> lines)
{
    // Without requests the host skips working out the welder limits and only publishes its states.
    // It returns here, so a host does not follow a received list.
    if (net->role == DoorRole::Host) {
        if (!net->requests_in.empty())
            host_door_net(*doors, *net, *checks, carried_welder_limits(weapons ? &**weapons : nullptr),
                          lines ? &lines->bypass_change_detection() : nullptr, time->elapsed_seconds());
        else
            net->states_out = door_states(*doors);
        return;
    }
    if (net->role != DoorRole::Client)
        return;
    // Breaking and restoring are collected here during the pass and carried out in one go by
    // apply_door_changes.
    DoorChanges changes;
    client_door_net(*doors, *net, changes);
    apply_door_changes(changes, commands, visibility, library, meshes, *seeds);
}

// Runs on map unload. The entries refer to doors by index, which would point at other doors on the
// next map. With the received list gone, the client does nothing until a new one arrives. The role
// is kept.
void forget_net_doors(core::ResMut<DoorNet> net)
{
    net->requests_out.clear();
    net->requests_in.clear();
    net->states_out.clear();
    net->map_events_out.clear();
    net->map_events_in.clear();
    net->applied.clear();
    net->received.reset();
    // A use or shot a client made on the old map must not act on the new one.
    net->map_uses_in.clear();
    net->shots_in.clear();
}

// A missing NetMode counts as Off, and with that role door_net does nothing.
void set_door_role(std::optional<core::Res<net::NetMode>> mode, core::ResMut<DoorNet> net)
{
    if (!mode || (*mode)->role == net::NetMode::Role::Off)
        net->role = DoorRole::Off;
    else
        net->role = (*mode)->is_host() ? DoorRole::Host : DoorRole::Client;
}

} // namespace world::door
