// The host's zed snapshots: twenty a second of real time, every zed in one
// message, to every connected remote client.
#include "net/zeds/systems.hpp"

#include "base/event_log.hpp"
#include "net/protocol/codec.hpp"
#include "net/protocol/quantise.hpp"
#include "pkg_assets/numeric.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

namespace net::zeds {
namespace {

using ::zeds::zed::Zed;
using ::zeds::zed::ZedState;

// One bit each, so they combine by OR: a looping, burning zed has 1 + 32 = 33. The client must
// read the same values, and 128 is the one bit still free in the byte.
constexpr std::uint8_t LOOPS = 1, DEAD = 2, HEADLESS = 4, CLOAKED = 8, RAGING = 16, BURNING = 32, BRAINDEAD = 64;

std::uint8_t entry_flags(const Zed& zed)
{
    std::uint8_t flags = 0;
    // A glowing zed is sent under the same bit as a cloaked one, but only while it has its head
    // and is no boss. For a boss the bit therefore follows the cloaked field alone.
    const bool glowing = !zed.decapitated && zed.glowing && !zed.is_boss && !zed.boss;
    flags |= zed.anim.looping ? LOOPS : 0;
    flags |= zed.state == ZedState::Dead ? DEAD : 0;
    flags |= zed.decapitated ? HEADLESS : 0;
    flags |= zed.cloaked || glowing ? CLOAKED : 0;
    flags |= zed.state == ZedState::Enraging || zed.rage ? RAGING : 0;
    flags |= zed.burn_ticks != 0 ? BURNING : 0;
    flags |= zed.braindead ? BRAINDEAD : 0;
    return flags;
}

} // namespace

double wall_clock_seconds()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max(0.0, std::chrono::duration<double>(since).count());
}

protocol::ZedEntry build_zed_snapshot(const Zed& zed)
{
    protocol::ZedEntry entry;
    entry.id = static_cast<std::uint32_t>(zed.id);
    entry.kind = static_cast<std::uint8_t>(zed.kind);
    entry.pos = protocol::zed_position(zed.position);
    entry.yaw = protocol::zed_yaw(zed.yaw);
    entry.state = static_cast<std::uint8_t>(zed.state);
    // Shifted up by one so that 0 can mean no animation: sequence 0 travels as 1 and sequence 7 as
    // 8. A reader has to subtract the one again.
    entry.anim = zed.body_anim ? static_cast<std::uint16_t>(*zed.body_anim + 1) : 0;
    entry.anim_time = protocol::hundredths(zed.body_anim_time);
    if (zed.anim.layer)
        entry.layer = protocol::ZedLayer{static_cast<std::uint16_t>(zed.anim.layer->sequence),
                                         protocol::hundredths(zed.anim.layer->frame),
                                         static_cast<std::uint16_t>(zed.anim.layer->mask)};
    entry.health = protocol::tenths_up(zed.health);
    entry.head_health = protocol::tenths_up(zed.head_health);
    entry.flags = entry_flags(zed);
    return entry;
}

bool snapshot_due(SendStats& stats, float frame_seconds)
{
    // A NaN added here would stay in the accumulator, and since NaN compares false with the
    // period, a snapshot would be due every frame from then on. Negative and infinite times are
    // left out too.
    if (std::isfinite(frame_seconds) && frame_seconds > 0.0f)
        stats.accumulator += frame_seconds;
    if (stats.accumulator < SNAPSHOT_PERIOD)
        return false;
    // The remainder keeps the average rate right: two frames of 0.03 s give 0.06, one snapshot and
    // 0.01 left over. After a 0.3 s stall, the 0.25 left is cut to 0.05, so one extra snapshot
    // follows on the next frame instead of five.
    stats.accumulator = std::min(stats.accumulator - SNAPSHOT_PERIOD, SNAPSHOT_PERIOD);
    return true;
}

protocol::ZedSnapshot collect_snapshot(SendStats& stats, std::span<const Zed* const> zeds, double now,
                                       std::uint32_t travel)
{
    protocol::ZedSnapshot snapshot;
    snapshot.zeds.reserve(zeds.size());
    // Sorted ids, not a hash set: one allocation for forty zeds twenty times a second.
    std::vector<std::uint64_t> seen;
    seen.reserve(zeds.size());
    for (const Zed* zed : zeds) {
        // Recorded before the dead are skipped, because the clean-up below needs the id of every
        // zed that still exists, shown or not.
        seen.push_back(zed->id);
        if (zed->is_dead()) {
            // try_emplace keeps the time already stored. A zed first found dead at 10.0 is sent up
            // to and including 13.0 and left out afterwards.
            const double since = stats.dead_since.try_emplace(zed->id, now).first->second;
            if (now - since > DEAD_SHOWN)
                continue;
        }
        snapshot.zeds.push_back(build_zed_snapshot(*zed));
    }
    // The binary search in the next step relies on this order. Only zeds that are gone lose their
    // time of death; dropping it for a corpse still in the world would start its three seconds
    // again and bring it back.
    std::ranges::sort(seen);
    std::erase_if(stats.dead_since, [&](const auto& dead) { return !std::ranges::binary_search(seen, dead.first); });
    // The zeds mostly come in id order already; the sort's buffer is skipped then.
    if (!std::ranges::is_sorted(snapshot.zeds, {}, &protocol::ZedEntry::id))
        std::ranges::stable_sort(snapshot.zeds, {}, &protocol::ZedEntry::id);
    // Raised before use, so the first snapshot is number 1, above the 0 a client's buffer starts
    // with. The number also advances when nobody is connected.
    stats.seq += 1;
    snapshot.seq = stats.seq;
    snapshot.travel = travel;
    snapshot.send_t = now;
    return snapshot;
}

namespace {

template <class Integer>
void append_integer(std::string& out, Integer value)
{
    // The longest 64-bit value takes 20 characters, sign included, so 24 are enough and the error
    // code of to_chars needs no check.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// A position in half units as whole units, the way "{:.0f}" prints half of
// it: halves round to even, and a value that rounds to 0 from below keeps its
// sign ("-0"). Without the float formatter: the snapshot line has 120 of these
// twenty times a second.
void append_whole_units(std::string& out, std::int32_t halves)
{
    // Widened before the sign is dropped, because negating the lowest 32-bit value would overflow
    // in 32 bits.
    const auto value = static_cast<std::int64_t>(halves);
    const auto magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
    std::uint64_t whole = magnitude / 2;
    // An odd count of halves lies midway between two whole numbers and goes to the even one: 3
    // halves (1.5) give 2, 5 halves (2.5) stay at 2, and 7 halves (3.5) give 4.
    if (magnitude % 2 != 0 && whole % 2 != 0)
        whole += 1;
    // The sign comes from the input, not from the rounded result, so -1 half is written as -0.
    if (value < 0)
        out += '-';
    append_integer(out, whole);
}

} // namespace

std::string snapshot_positions(const protocol::ZedSnapshot& snapshot)
{
    std::string out;
    // An estimate that saves regrowing the string; longer entries still fit, at the cost of
    // another allocation.
    out.reserve(snapshot.zeds.size() * 24);
    for (const protocol::ZedEntry& entry : snapshot.zeds) {
        if (!out.empty())
            out += ';';
        append_integer(out, entry.id);
        out += ':';
        append_whole_units(out, entry.pos.x);
        out += ',';
        append_whole_units(out, entry.pos.y);
        out += ',';
        append_whole_units(out, entry.pos.z);
    }
    return out;
}

namespace {

void count_sent(SendStats& stats, const protocol::ZedSnapshot& snapshot, std::uint64_t bytes, std::size_t clients)
{
    stats.snapshots += 1;
    // Counted once for each client reached, while the maximum below is the size of one message:
    // 1000 bytes sent to 3 clients add 3000 here but give a maximum of 1000.
    stats.payload_bytes += clients * bytes;
    stats.max_snapshot_bytes = std::max(stats.max_snapshot_bytes, bytes);
    stats.max_zeds = std::max<std::uint64_t>(stats.max_zeds, snapshot.zeds.size());
    havenrun::write_event("net_zed_snapshot", fmt::format("seq={} send_t={:.3f} wall={:.3f} zeds={} bytes={} at=[{}]",
                                                          snapshot.seq, snapshot.send_t, wall_clock_seconds(),
                                                          snapshot.zeds.size(), bytes, snapshot_positions(snapshot)));
}

void report_rate(SendStats& stats, double now, std::size_t clients)
{
    const auto second = pkg_assets::saturating_cast<std::int64_t>(std::floor(now));
    // The report comes with the first snapshot of a new second. That snapshot has already been
    // counted by then, so it falls into the report for the time before it.
    if (second == stats.last_second)
        return;
    stats.last_second = second;
    if (stats.snapshots > 0)
        havenrun::write_event("net_zed_send_rate",
                              fmt::format("snapshots={} clients={} payload_bytes_per_s={} max_snapshot_bytes={} "
                                          "max_zeds={} (message payload bytes; packet headers not counted)",
                                          stats.snapshots, clients, stats.payload_bytes, stats.max_snapshot_bytes,
                                          stats.max_zeds));
    // Cleared even when no line was written, so each report covers only what was sent since the
    // last change of second. The sequence number is not part of this and runs on.
    stats.snapshots = 0;
    stats.payload_bytes = 0;
    stats.max_snapshot_bytes = 0;
    stats.max_zeds = 0;
}

} // namespace

void send_snapshots(core::Res<core::Time<core::Real>> real, core::Res<NetTravel> travel, core::ResMut<SendStats> stats,
                    core::Query<const Zed&> zeds, std::optional<core::Res<protocol::NetLink>> net,
                    links::ClientLinks links)
{
    if (!snapshot_due(*stats, real->delta_seconds()))
        return;
    const double now = real->elapsed_seconds_f64();
    std::vector<const Zed*> all;
    for (const Zed& zed : zeds)
        all.push_back(&zed);
    // Built even when no client is connected, so the times of death stay current and a client that
    // joins later is not shown old corpses as fresh ones.
    const protocol::ZedSnapshot snapshot = collect_snapshot(*stats, all, now, travel->loaded);
    // Encoded once for all clients; each send gets its own copy of the bytes.
    const protocol::Bytes bytes = protocol::encode(snapshot);
    std::size_t clients = 0;
    if (net && (*net)->end)
        for (const links::LinkTarget& client : links::remote_clients(links))
            clients +=
                send_bytes(*(*net)->end, client.peer, protocol::message_type<protocol::ZedSnapshot>, bytes) ? 1 : 0;
    if (clients > 0)
        count_sent(*stats, snapshot, bytes.size(), clients);
    // Called with no clients as well, so that what was sent before the last client left is still
    // reported, then with clients=0.
    report_rate(*stats, now, clients);
}

} // namespace net::zeds
