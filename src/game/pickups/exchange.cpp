// The host's checks of the clients' take requests, and the client following
// the host's pickup lists and notices.
#include "game/pickups/take.hpp"

#include "game/combat.hpp"
#include "base/event_log.hpp"
#include "net/server/peer_log.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <cmath>

namespace game::pickups {

namespace {

// expired_keys compares with a strict greater-than, so a drop whose age is exactly 3.0 seconds is
// still waiting.
constexpr double DROP_ANSWER_SECONDS = 3.0;
// Seconds between two neighbouring points of an arc. It is used here only to write a flight's
// length into the log.
constexpr float ARC_STEP = 1.0f / 30.0f;

// The defaults serve a class that find_class doesn't know. They equal what host_reach gives for a
// collision radius of 30 and a height of 30.
struct Reach {
    float across = 200.0f;
    float up = 230.0f;
};

// The margins are added to the pickup's own collision size, so wide pickups can be taken from
// further off. A radius of 40 and a height of 20 give 210 across and 220 up.
Reach host_reach(const Pickups& pickups, std::string_view class_path)
{
    const PickupClass* cls = find_class(pickups, class_path);
    if (!cls)
        return {};
    return {cls->collision_radius + 170.0f, cls->collision_height + 200.0f};
}

// Null means either that there is no remote player list or that no player in it has this link. The
// pointer goes into remote->players, so it must not be kept past a change to that list.
const game::combat::RemotePlayer* remote_player(const game::combat::RemotePlayers* remote, std::uint64_t link)
{
    if (remote)
        for (const game::combat::RemotePlayer& player : remote->players)
            if (player.client == link)
                return &player;
    return nullptr;
}

// The reason word when the host refuses the request before trying to collect.
std::optional<std::string> check_request(const Pickups& pickups, const IncomingRequest& request, double now,
                                         const game::combat::RemotePlayers* remote, bool logged)
{
    // The checks run from existence to distance and the first failure names the reason, so a dead
    // player who is also too far away is told "dead".
    const auto shown = pickups.shown.find(request.id);
    if (shown == pickups.shown.end())
        return "not_shown";
    const game::combat::RemotePlayer* player = remote_player(remote, request.link);
    if (!player)
        return "no_pawn";
    if (!player->alive)
        return "dead";
    const Reach reach = host_reach(pickups, shown->second.class_path);
    // The position is worked out for this moment, since a pickup with an arc may not be at the
    // position in its record.
    const glm::vec3 at = pickup_position(pickups, shown->second, now);
    // The player's position is converted to served units first, because the pickup's position and
    // the reach are in those units.
    const glm::vec3 from = world::map::served_point(player->position);
    const float across = std::hypot(at.x - from.x, at.y - from.y);
    const float up = std::abs(at.z - from.z);
    // The comparisons are negated so that a distance that is not a number fails them and the
    // request is refused. A distance equal to the reach passes: with 210 across, 210 is accepted
    // and 211 is not.
    if (!(across <= reach.across) || !(up <= reach.up)) {
        // When logged is false only the line is left out. The refusal itself is returned either
        // way.
        if (logged)
            havenrun::write_event("pickup_reach", fmt::format("peer={} id={} horizontal={:.0f} vertical={:.0f}",
                                                              request.link, request.id, across, up));
        return "too_far";
    }
    return std::nullopt;
}

std::string flight_text(const std::optional<DropArc>& arc)
{
    if (!arc)
        return "none";
    const std::size_t n = arc->points.size();
    // An arc of n points has n - 1 steps, so 31 points print as 1.00s. The test for zero keeps the
    // unsigned n - 1 from wrapping round for an empty arc.
    return fmt::format("{:.2f}s", static_cast<float>(n == 0 ? 0 : n - 1) * ARC_STEP);
}

// Gives one word even when several things changed, and the order decides which. A pickup that
// lands and starts to fade in the same update is logged as "fading", and a mere move is "other".
std::string_view change_word(const ShownPickup& old_record, const ShownPickup& new_record)
{
    if (old_record.class_path != new_record.class_path)
        return "class";
    if (new_record.fading && !old_record.fading)
        return "fading";
    if (!new_record.arc && old_record.arc)
        return "landed";
    return "other";
}

// The list is the whole set of pickups the host shows, not a set of differences, so an id absent
// from it is hidden. The old records must stay in pickups.shown until the end, because each new
// record is compared with them.
void apply_states(Pickups& pickups, std::vector<ShownPickup> states, double now)
{
    // Keying by id removes duplicates: if the list names an id twice, the later record wins.
    std::map<std::uint32_t, ShownPickup> fresh;
    for (ShownPickup& pickup : states)
        fresh.insert_or_assign(pickup.id, std::move(pickup));
    for (const auto& [id, pickup] : fresh) {
        const std::string cls = havenrun::field_value(pickup.class_path);
        const auto old = pickups.shown.find(id);
        if (old != pickups.shown.end()) {
            // An unchanged record writes no line and leaves its flight and fade times alone, so a
            // repeated list has no effect.
            if (old->second == pickup)
                continue;
            havenrun::write_event("pickup_changed", fmt::format("id={} class={} what={} at={}", id, cls,
                                                                change_word(old->second, pickup),
                                                                served_text(pickup.position)));
            // The fade time is set only on the change from not fading to fading. Later changes to
            // a pickup that is already fading don't start its fade again.
            if (pickup.fading && !old->second.fading)
                pickups.fades.insert_or_assign(id, now);
            // A record without an arc is at rest, so its flight start time is dropped.
            if (!pickup.arc)
                pickups.flights.erase(id);
            continue;
        }
        havenrun::write_event("pickup_spawned",
                              fmt::format("id={} class={} why=host gives={} at={} flight={}", id, cls,
                                          havenrun::field_value(describe_pickup(pickup.item)),
                                          served_text(pickup.position), flight_text(pickup.arc)));
        // The flight is timed from when this client first sees the pickup, on its own clock.
        if (pickup.arc)
            pickups.flights.insert_or_assign(id, now);
        if (pickup.fading)
            pickups.fades.insert_or_assign(id, now);
    }
    for (const auto& [id, pickup] : pickups.shown)
        if (!fresh.contains(id))
            havenrun::write_event("pickup_hidden", fmt::format("id={} class={} why=host", id,
                                                               havenrun::field_value(pickup.class_path)));
    // Flight and fade times are kept only for ids in the new list. This has to happen before fresh
    // is moved from on the last line.
    std::erase_if(pickups.flights, [&](const auto& entry) { return !fresh.contains(entry.first); });
    std::erase_if(pickups.fades, [&](const auto& entry) { return !fresh.contains(entry.first); });
    pickups.shown = std::move(fresh);
}

void time_out_drops(PickupNet& net, double now, FollowOutputs& out)
{
    // expired_keys returns its own list of tokens, so erasing from pending_drops inside the loop
    // doesn't disturb the walk.
    for (const std::uint32_t token : expired_keys(net.pending_drops, now)) {
        net.pending_drops.erase(token);
        havenrun::write_event("net_drop_answer", fmt::format("token={} id=none reason=timeout", token));
        // The caller gets a failed result with id 0. As the token is no longer pending, an answer
        // that comes later is only logged and can't report the same drop twice.
        out.done.push_back(DropDone{"timeout", false, 0, token});
    }
}

void on_taken(Pickups& pickups, LocalTouch& touch, const notice::Taken& taken, FollowOutputs& out)
{
    havenrun::write_event("net_pickup_taken", fmt::format("id={} class={} yours={}", taken.id,
                                                          havenrun::field_value(taken.class_path), taken.yours));
    // This record, built from the notice alone, is used when the pickup is not shown here, for
    // example because a state list applied earlier in the same step already left it out.
    ShownPickup record{taken.class_path, std::nullopt, taken.item, taken.id, taken.position, glm::ivec3(0), false};
    if (const auto shown = pickups.shown.find(taken.id); shown != pickups.shown.end()) {
        // The shown record is preferred because it also holds what the notice lacks, such as the
        // rotation.
        record = shown->second;
        pickups.shown.erase(shown);
    }
    pickups.flights.erase(taken.id);
    pickups.fades.erase(taken.id);
    if (find_class(pickups, taken.class_path))
        if (auto sound = pickup_sound(pickups, record))
            out.taken.sounds.push_back(std::move(*sound));
    // This is set for a take by anyone, as is the sound above. Only what follows the test of yours
    // is for the local player.
    pickups.last_collected = record;
    if (!taken.yours)
        return;
    // The request has been answered, so its id leaves the set of requests, as it does for a
    // refusal in follow_host_step.
    touch.requested.erase(taken.id);
    out.taken.uses.push_back(PickupUse{taken.class_path, taken.item, taken.id, true});
}

void on_drop_answer(PickupNet& net, const notice::DropAnswer& answer, FollowOutputs& out)
{
    const std::string id = answer.id ? fmt::format("{}", *answer.id) : std::string("none");
    // Nothing erased means the token is not pending, for instance after a timeout. The answer is
    // then logged as late and no DropDone is sent.
    if (net.pending_drops.erase(answer.token) == 0) {
        havenrun::write_event("net_drop_answer",
                              fmt::format("token={} id={} reason={} late=true", answer.token, id, answer.reason));
        return;
    }
    havenrun::write_event("net_drop_answer", fmt::format("token={} id={} reason={}", answer.token, id, answer.reason));
    // The flag tells whether the host gave an id. When it is false the 0 is only a filler, not the
    // id of a pickup.
    out.done.push_back(DropDone{answer.reason, answer.id.has_value(), answer.id.value_or(0), answer.token});
}

} // namespace

// Only lists the keys and leaves erasing to the caller. With a stored time of 10.0, a key is not
// listed at 13.0 but is at 13.1. The order is that of the hash map, so callers can't rely on it.
std::vector<std::uint32_t> expired_keys(const std::unordered_map<std::uint32_t, double>& times, double now)
{
    std::vector<std::uint32_t> keys;
    for (const auto& [key, at] : times)
        if (now - at > DROP_ANSWER_SECONDS)
            keys.push_back(key);
    return keys;
}

void answer_requests(Pickups& pickups, PickupNet& net, double now, const PlayerList& takers,
                     const game::combat::RemotePlayers* remote, const world::physics::PhysicsWorld* physics,
                     PickupOutputs& out, net::server::PeerLines* lines)
{
    if (net.role != PickupRole::Host || net.incoming.empty())
        return;
    // The queue is emptied before the loop, so each request is handled once and anything queued
    // meanwhile waits for the next call.
    const std::vector<IncomingRequest> incoming = std::exchange(net.incoming, {});
    for (const IncomingRequest& request : incoming) {
        // Every line about one request comes out of its sender's budget at once.
        const bool logged = !lines || net::server::take_peer_line(*lines, request.link);
        // This form of the class path is for log text only. collect_pickup below gets the path as
        // the peer sent it.
        const std::string cls = havenrun::peer_field_value(request.class_path);
        if (logged)
            havenrun::write_event("net_pickup_request_received",
                                  fmt::format("peer={} id={} class={}", request.link, request.id, cls));
        std::optional<std::string> refused = check_request(pickups, request, now, remote, logged);
        // Collecting is tried only after check_request passes. It returns a reason on failure and
        // nothing on success, so both kinds of refusal share the code below.
        if (!refused)
            if (const auto failed = collect_pickup(pickups, net, request.id, request.class_path, now, request.link,
                                                   takers, physics, out))
                refused = std::string(*failed);
        if (!refused)
            continue;
        if (logged)
            havenrun::write_event("pickup_denied", fmt::format("id={} class={} reason={} by=peer:{}", request.id, cls,
                                                               *refused, request.link));
        // This doesn't depend on logged: a refusal is passed on even when the sender's line budget
        // is used up.
        if (lines)
            net::server::refuse(*lines, request.link, "pickup_request_refused", *refused,
                                fmt::format("id={} class={}", request.id, cls));
        // Each refused request queues one notice to its sender. For an accepted one this function
        // queues nothing itself.
        net.notices.push_back(queued::Denied{request.link, request.id, *refused});
    }
}

void follow_host_step(Pickups& pickups, PickupNet& net, LocalTouch& touch, double now, FollowOutputs& out)
{
    if (net.role != PickupRole::Client)
        return;
    // No value means that no new list has come, and nothing changes. An empty list is a real one
    // and hides every pickup.
    if (net.states) {
        std::vector<ShownPickup> states = std::move(*net.states);
        // Moving out of an optional leaves it engaged, so it must be reset or the next step would
        // apply a moved-from list.
        net.states.reset();
        apply_states(pickups, std::move(states), now);
    }
    // Timeouts run before the notices are read, so an answer that arrives in the step where its
    // drop expires already counts as late.
    time_out_drops(net, now, out);
    // Notices are handled after the state list, so a pickup that is in the new list but has been
    // taken is removed again in the same step.
    const std::vector<PickupNotice> received = std::exchange(net.received, {});
    for (const PickupNotice& notice : received) {
        if (const auto* taken = std::get_if<notice::Taken>(&notice)) {
            on_taken(pickups, touch, *taken, out);
        } else if (const auto* denied = std::get_if<notice::Denied>(&notice)) {
            touch.requested.erase(denied->id);
            havenrun::write_event("pickup_denied", fmt::format("id={} reason={} by=host", denied->id, denied->reason));
        } else {
            on_drop_answer(net, std::get<notice::DropAnswer>(notice), out);
        }
    }
}

} // namespace game::pickups
