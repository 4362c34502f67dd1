// A client plays the host's zed snapshots back 0.1 s behind the host's
// clock: it interpolates each zed between the two snapshots around the
// playback time, moves it on for at most 0.1 s past the newest one, and hands
// the result to the puppets.
#include "net/zeds/systems.hpp"

#include "base/event_log.hpp"
#include "net/protocol/stamp.hpp"
#include "pkg_assets/numeric.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace net::zeds {
namespace {

using ::zeds::zed::net::PuppetFeed;
using ::zeds::zed::net::PuppetState;

// A mask, not a bit number: flags of 2 or 3 mean dead, 1 does not.
constexpr std::uint8_t DEAD_FLAG = 2;
constexpr double MOTION_REPORT_PERIOD = 0.5;

bool dead(const protocol::ZedEntry& entry)
{
    return (entry.flags & DEAD_FLAG) != 0;
}

// Yaw counts 65536 units to a full turn. std::fmod keeps the sign of its input, so a negative
// remainder gets one turn added: -16384 becomes 49152.
float wrap_turn(float value)
{
    float r = std::fmod(value, 65536.0f);
    if (r < 0.0f)
        r += 65536.0f;
    return r;
}

// Where an entry is shown between a and b, a fraction t of the way.
PuppetState between(const protocol::ZedEntry& a, const protocol::ZedEntry& b, float t, float dt, float speed)
{
    const glm::vec3 pa = entry_position(a), pb = entry_position(b);
    PuppetState state{a, pa, static_cast<float>(a.yaw), glm::vec3(0.0f)};
    // A zed that moved further than TELEPORT_DISTANCE is not slid across the map: it stays at a
    // for the first half of the interval and stands at b from t = 0.5 on.
    state.position = glm::distance(pa, pb) <= TELEPORT_DISTANCE ? pa + (pb - pa) * t : (t >= 0.5f ? pb : pa);
    // Adding half a turn before the wrap and taking it off afterwards gives the signed short way
    // round. From 65000 to 500 the wrap yields 33804, so the turn is 1036, and at t = 0.5 the yaw
    // is 65518 instead of swinging back through 32750.
    const float d = wrap_turn(static_cast<float>(b.yaw) - static_cast<float>(a.yaw) + 32768.0f);
    state.yaw = wrap_turn(static_cast<float>(a.yaw) + t * (d - 32768.0f));
    // Send times run in real seconds, so dividing by the game speed makes this distance per game
    // second: 2 units in 0.1 s at speed 0.5 give 40. Neither divisor can be zero, as puppet_states
    // checks dt and play_back puts a floor under speed.
    state.velocity = (pb - pa) / dt / speed;
    return state;
}

// The pointers lead into the snapshot's own list, so the snapshot must outlive the map and stay
// unchanged. If an id occurs twice, the last entry wins.
std::unordered_map<std::uint32_t, const protocol::ZedEntry*> entries_by_id(const protocol::ZedSnapshot& snapshot)
{
    std::unordered_map<std::uint32_t, const protocol::ZedEntry*> out;
    out.reserve(snapshot.zeds.size());
    for (const protocol::ZedEntry& entry : snapshot.zeds)
        out[entry.id] = &entry;
    return out;
}

// Both pointers lead into the snapshot queue and must not be used after it is trimmed. A null
// partner means no pair surrounds the playback time, and base is then shown as it stands.
struct Bracket {
    const protocol::ZedSnapshot* base = nullptr;
    const protocol::ZedSnapshot* partner = nullptr;
    float t = 0.0f;
    float dt = 0.0f;
    bool late = false;
};

// The queue must not be empty, since the fallback reads its front and back.
Bracket bracket(const std::deque<protocol::ZedSnapshot>& queue, double p)
{
    for (std::size_t i = 0; i + 1 < queue.size(); ++i) {
        const protocol::ZedSnapshot& a = queue[i];
        const protocol::ZedSnapshot& b = queue[i + 1];
        if (a.send_t <= p && p <= b.send_t) {
            // Two equal send times would divide by zero. They give t = 1 and dt = 0 instead, and
            // puppet_states then shows a's entries unmoved.
            const float t = b.send_t > a.send_t ? static_cast<float>((p - a.send_t) / (b.send_t - a.send_t)) : 1.0f;
            return {&a, &b, t, static_cast<float>(b.send_t - a.send_t), false};
        }
    }
    // No pair surrounds p. Before the first snapshot the zeds wait at the front one; otherwise the
    // newest is used and marked late, which lets play_back extrapolate.
    const bool late = queue.front().send_t <= p;
    return {late ? &queue.back() : &queue.front(), nullptr, 0.0f, 0.0f, late};
}

// Only zeds in the base snapshot are shown, so one found only in the partner has to wait until
// that becomes the base. One missing from the partner stands still at its base position.
std::map<std::uint32_t, PuppetState> puppet_states(const Bracket& at, float speed)
{
    std::map<std::uint32_t, PuppetState> states;
    const auto partner =
        at.partner ? entries_by_id(*at.partner) : std::unordered_map<std::uint32_t, const protocol::ZedEntry*>{};
    for (const protocol::ZedEntry& entry : at.base->zeds) {
        const auto other = partner.find(entry.id);
        if (other != partner.end() && at.dt > 0.0f)
            states.insert_or_assign(entry.id, between(entry, *other->second, at.t, at.dt, speed));
        else
            states.insert_or_assign(
                entry.id, PuppetState{entry, entry_position(entry), static_cast<float>(entry.yaw), glm::vec3(0.0f)});
    }
    return states;
}

// Past the newest snapshot the zeds move on along their last step, for at most 0.1 s.
void extrapolate(std::map<std::uint32_t, PuppetState>& states, const std::deque<protocol::ZedSnapshot>& queue, double p,
                 float speed)
{
    // The caller makes sure that the queue holds at least two snapshots.
    const protocol::ZedSnapshot& newest = queue.back();
    const protocol::ZedSnapshot& prev = queue[queue.size() - 2];
    const double dtl = newest.send_t - prev.send_t;
    if (!(dtl > 0.0))
        return;
    // With the newest snapshot sent at 10.0, p = 10.04 gives e = 0.04, while p = 10.5 gives 0.1,
    // where the zeds stop until more data comes.
    const float e = static_cast<float>(std::clamp(p - newest.send_t, 0.0, EXTRAPOLATION_LIMIT));
    const auto before = entries_by_id(prev);
    for (auto& [id, state] : states) {
        const auto old = before.find(id);
        if (dead(state.entry) || old == before.end())
            continue;
        state.velocity = (state.position - entry_position(*old->second)) / static_cast<float>(dtl) / speed;
        // Velocity is per game second but e is in real seconds, so the speed is multiplied back
        // in.
        state.position += state.velocity * speed * e;
    }
}

void motion_statistics(SnapshotBuffer& buffer, const std::map<std::uint32_t, PuppetState>& states)
{
    for (const auto& [id, state] : states) {
        if (dead(state.entry))
            continue;
        const auto old = buffer.last_positions.find(id);
        if (old != buffer.last_positions.end()) {
            const float step = glm::distance(state.position, old->second) / world::map::unit_scale;
            if (!std::isnan(step))
                buffer.max_step = std::max(buffer.max_step, step);
            buffer.step_sum += step;
            buffer.steps += 1;
        }
        buffer.last_positions[id] = state.position;
    }
    // Forgetting ids that are no longer shown keeps the map from growing, and a zed that reappears
    // is not measured against its old place.
    std::erase_if(buffer.last_positions, [&](const auto& kept) { return !states.contains(kept.first); });
}

void motion_report(SnapshotBuffer& buffer, double now, float game_speed, std::size_t puppets)
{
    if (now - buffer.last_motion_log < MOTION_REPORT_PERIOD)
        return;
    // The timer restarts even when there is nothing to report, so an idle period writes no event
    // and the division by steps below stays valid.
    buffer.last_motion_log = now;
    if (buffer.steps == 0)
        return;
    havenrun::write_event("net_puppet_motion",
                          fmt::format("wall={:.3f} game_speed={:.2f} puppets={} max_step_uu={:.2f} mean_step_uu={:.2f} "
                                      "steps={}",
                                      wall_clock_seconds(), game_speed, puppets, buffer.max_step,
                                      buffer.step_sum / static_cast<float>(buffer.steps), buffer.steps));
    buffer.max_step = 0.0f;
    buffer.step_sum = 0.0f;
    buffer.steps = 0;
}

} // namespace

// Swaps the axes and scales by 0.01: an entry at (100, 200, 300) lands at (2, 3, -1).
glm::vec3 entry_position(const protocol::ZedEntry& entry)
{
    return {static_cast<float>(entry.pos.y) * 0.01f, static_cast<float>(entry.pos.z) * 0.01f,
            -static_cast<float>(entry.pos.x) * 0.01f};
}

Accepted accept_snapshot(SnapshotBuffer& buffer, protocol::ZedSnapshot snapshot, double now, bool belongs,
                         std::uint64_t bytes)
{
    // A send time that is no time would stop the playback's trimming for good.
    if (snapshot.seq <= buffer.last_seq || !std::isfinite(snapshot.send_t))
        return Accepted::Old;
    // This comes before any change to the buffer, so a snapshot from another map moves neither
    // last_seq nor the clock offset.
    if (!belongs)
        return Accepted::OtherMap;
    buffer.last_seq = snapshot.seq;
    const double d = now - snapshot.send_t;
    // The offset follows the smallest gap seen between local clock and send time, which is the
    // quickest delivery. A smaller gap is taken at once, a larger one raises it by only 1 ms per
    // snapshot: from 5.000, a gap of 4.990 gives 4.990, but 5.080 gives 5.001.
    buffer.offset = !buffer.offset ? d : std::isnan(d) ? *buffer.offset + 0.001 : std::min(*buffer.offset + 0.001, d);
    buffer.received += 1;
    buffer.payload_bytes += bytes;
    buffer.queue.push_back(std::move(snapshot));
    while (buffer.queue.size() > QUEUE_LIMIT)
        buffer.queue.pop_front();
    return Accepted::Taken;
}

std::optional<PuppetFeed> play_back(SnapshotBuffer& buffer, double now, float game_speed)
{
    if (!buffer.offset)
        return std::nullopt;
    const double p = now - *buffer.offset - PLAYBACK_DELAY;
    auto& queue = buffer.queue;
    // The front goes only once the second snapshot is also due, so the front can still start the
    // pair around p. At least two stay, because extrapolate needs the last step.
    while (queue.size() >= 3 && queue[1].send_t <= p)
        queue.pop_front();
    // A paused or very slow game would otherwise make the velocity divisions blow up. A NaN speed
    // fails the comparison and gets 0.05 too.
    const float speed = game_speed >= 0.05f ? game_speed : 0.05f;
    PuppetFeed feed;
    feed.at = p;
    if (!queue.empty()) {
        const Bracket at = bracket(queue, p);
        feed.zeds = puppet_states(at, speed);
        if (at.late && queue.size() >= 2)
            extrapolate(feed.zeds, queue, p, speed);
        if (at.late)
            buffer.late_frames += 1;
        // Taken from the newest snapshot, not the one being shown, so it runs ahead of the
        // displayed positions. Entries flagged dead count as well while the host still sends them.
        std::set<std::uint32_t> alive;
        for (const protocol::ZedEntry& entry : queue.back().zeds)
            alive.insert(entry.id);
        feed.alive = std::move(alive);
    }
    motion_statistics(buffer, feed.zeds);
    motion_report(buffer, now, game_speed, feed.zeds.size());
    return feed;
}

void receive_snapshots(std::optional<core::Res<protocol::NetLink>> net, core::Res<core::Time<core::Real>> real,
                       core::Res<NetTravel> travel, core::ResMut<SnapshotBuffer> buffer, core::Local<DropCount> drops)
{
    const double now = real->elapsed_seconds_f64();
    if (net)
        for (const link::LinkEvent& event : (*net)->events) {
            std::optional<protocol::ZedSnapshot> snapshot = protocol::read<protocol::ZedSnapshot>(event);
            if (!snapshot)
                continue;
            // Copied out first, because the snapshot is moved away in the call below.
            const std::uint32_t seq = snapshot->seq, from = snapshot->travel;
            const bool belongs = stamp_matches(*travel, from, link::Side::Client);
            if (accept_snapshot(*buffer, std::move(*snapshot), now, belongs, event.payload.size()) !=
                Accepted::OtherMap)
                continue;
            // Logs the first drop and then one more for each change of the loaded travel, so a
            // burst of late snapshots writes a single event.
            if (drops->dropped == 0 || drops->travel != travel->loaded)
                havenrun::write_event("net_zed_snapshot_dropped",
                                      fmt::format("travel={} loaded={} seq={}", from, travel->loaded, seq));
            drops->travel = travel->loaded;
            drops->dropped += 1;
        }
    const auto second = pkg_assets::saturating_cast<std::int64_t>(std::floor(now));
    // Reports when the whole second changes, for example between frames at 12.98 and 13.01, so the
    // byte count is close to a per-second rate.
    if (second == buffer->last_second)
        return;
    SnapshotBuffer& b = *buffer;
    b.last_second = second;
    if (b.received != 0 || b.late_frames != 0)
        havenrun::write_event(
            "net_zed_receive_rate",
            fmt::format("snapshots={} payload_bytes_per_s={} buffered={} late_frames={} offset={:.3f}", b.received,
                        b.payload_bytes, b.queue.size(), b.late_frames, b.offset.value_or(0.0)));
    b.received = 0;
    b.payload_bytes = 0;
    b.late_frames = 0;
}

void feed_puppets(core::Res<core::Time<core::Real>> real, std::optional<core::Res<game::zed_time::ZedTime>> zed_time,
                  core::ResMut<SnapshotBuffer> buffer, core::ResMut<PuppetFeed> feed)
{
    const float speed = zed_time ? (*zed_time)->speed : 1.0f;
    // Until a first snapshot has been accepted play_back returns nothing, and the existing feed is
    // left as it was.
    if (std::optional<PuppetFeed> fed = play_back(*buffer, real->elapsed_seconds_f64(), speed))
        *feed = std::move(*fed);
}

void forget_old_map_zeds(core::ResMut<SnapshotBuffer> buffer, core::ResMut<PuppetFeed> feed)
{
    // Written before the clear, which would make the count zero.
    havenrun::write_event("net_zeds_forgotten", fmt::format("buffered_snapshots={}", buffer.read().queue.size()));
    // last_seq and offset are kept: older sequence numbers are still refused, and the clock
    // estimate carries over to the next map.
    buffer->queue.clear();
    buffer->last_positions.clear();
    *feed = PuppetFeed{};
}

} // namespace net::zeds
