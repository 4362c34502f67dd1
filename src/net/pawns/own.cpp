// Every machine's own pawn: its state as an update, twenty times a second
// during a match and twice a second outside one, once the first match of the
// process has started. A client sends it to the host; the host leaves its own
// for the relay of the same frame.
#include "net/pawns/systems.hpp"

#include "base/event_log.hpp"
#include "net/links/links.hpp"
#include "net/protocol/registration.hpp"
#include "pkg_assets/numeric.hpp"

#include <fmt/format.h>

#include <chrono>
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace net::pawns {
namespace {

// Dividing by this turns engine units into served-game units: 1 engine unit is 50 of them.
constexpr float SERVED_UNIT = 0.02f; // engine units per served-game unit
constexpr float DEGREES = 57.29578f;

void log_sent(const protocol::PawnUpdate& update)
{
    havenrun::write_event(
        "net_pawn_sent",
        fmt::format("seq={} send_t={:.3f} wall={:.3f} active={} loc_gu={} speed={:.0f} yaw_deg={:.1f} pitch_deg={:.1f} "
                    "on_ground={} weapon={} flash={} reloads={} dead={}",
                    update.seq, update.send_t, wall_seconds(), update.active, served_position(update.loc),
                    glm::length(update.speed) / SERVED_UNIT, update.yaw * DEGREES, update.pitch * DEGREES,
                    update.on_ground, havenrun::field_value(update.weapon.value_or("none")), update.flash,
                    update.reloads, update.dead));
}

// The first pawn marked local wins, and null means there is none. The pointer refers to the
// queried component itself, so use it within the same system run and don't keep it.
const player::pawn::PawnState* local_pawn(const core::Query<const player::pawn::PawnState&>& pawns)
{
    for (const player::pawn::PawnState& state : pawns)
        if (state.local)
            return &state;
    return nullptr;
}

} // namespace

double wall_seconds()
{
    // Unlike `send_t`, which counts this process's elapsed time, this reads the system clock, so
    // it can jump when that clock is set. A time before the epoch gives 0.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(since).count();
    return seconds > 0.0 ? seconds : 0.0;
}

// The axes change places as well as scale: engine (1, 2, 3) reads "(-150,50,100)", from -z, x and
// y in that order.
std::string served_position(glm::vec3 engine)
{
    // Adding 0 turns -0 into 0, so a pawn on an axis reads "0", not "-0".
    return fmt::format("({:.0f},{:.0f},{:.0f})", -engine.z / SERVED_UNIT + 0.0f, engine.x / SERVED_UNIT + 0.0f,
                       engine.y / SERVED_UNIT + 0.0f);
}

std::int32_t dosh_field(float dosh)
{
    return pkg_assets::saturating_cast<std::int32_t>(dosh);
}

std::int32_t health_field(float health)
{
    // `std::max(NaN, 0.0f)` returns its first argument, so NaN would pass the clamp below and has
    // to be caught here.
    if (std::isnan(health))
        return 0;
    // Negative health becomes 0 and the rest goes to the nearest whole number: 0.4 gives 0, 0.5
    // gives 1. A 0 here can therefore come from a pawn whose `dead` is still false.
    return pkg_assets::saturating_cast<std::int32_t>(std::round(std::max(health, 0.0f)));
}

protocol::PawnUpdate pawn_update(const player::pawn::PawnState& state, std::uint32_t seq, double send_t, bool active,
                                 std::uint32_t kills, float dosh, std::uint32_t deaths, float health)
{
    protocol::PawnUpdate update;
    update.seq = seq;
    update.send_t = send_t;
    // Both must hold: the match is running for the caller and the pawn itself is active.
    update.active = active && state.active;
    update.loc = state.location;
    update.speed = state.velocity;
    update.on_ground = state.on_ground;
    update.yaw = state.yaw;
    update.pitch = state.pitch;
    update.weapon = state.weapon;
    update.flash = state.flashes;
    update.weapon_flag = state.firing;
    update.fire_mode = state.alt_fire ? 1 : 0;
    update.reloads = state.reloads;
    update.hurts = state.hurts;
    update.hurt_source = state.hurt_from;
    update.dead = state.dead;
    update.kills = kills;
    update.dosh = dosh_field(dosh);
    update.deaths = deaths;
    update.health = health_field(health);
    return update;
}

bool update_due(float& accumulator, float frame_seconds, bool in_match)
{
    const float period = in_match ? MATCH_PERIOD : IDLE_PERIOD;
    // One NaN or infinite frame time would spoil the sum for good, so such frames add nothing.
    if (std::isfinite(frame_seconds) && frame_seconds > 0.0f)
        accumulator += frame_seconds;
    if (!(accumulator >= period))
        return false;
    // The remainder carries over to keep the average rate: with a period of 0.05, a sum of 0.07
    // leaves 0.02. The cap limits the backlog after a long frame, or after idling into a match, to
    // one period, so at most one extra update follows at once.
    accumulator = std::min(accumulator - period, period);
    return true;
}

void send_own_pawn(core::Res<core::Time<core::Real>> real, core::Res<NetMode> mode, core::Res<NetLobby> lobby,
                   core::Query<const player::pawn::PawnState&> pawns,
                   std::optional<core::Res<game::combat::KillCount>> kills,
                   std::optional<core::Res<game::dosh::Dosh>> dosh,
                   std::optional<core::Res<game::combat::PlayerHealth>> health, core::ResMut<HostOutbox> outbox,
                   std::optional<core::Res<protocol::NetLink>> net, links::HostConnection connection,
                   core::Local<OwnSend> own)
{
    const bool in_match = lobby->local_match_started;
    if (!in_match && !own->started)
        return;
    // Once set, this keeps updates going at the idle rate after the match ends.
    own->started = true;
    const player::pawn::PawnState* state = local_pawn(pawns);
    // The pawn is checked first, so time without a local pawn doesn't build up towards an update.
    if (!state || !update_due(own->accumulator, real->delta_seconds(), in_match))
        return;
    // The number rises even when the client branch below returns unsent. The relay accepts only
    // higher numbers and `hold_interrupted_pawns` adds one to a held record, so numbering through
    // a silence lets the next update heard replace it.
    own->seq += 1;
    const game::combat::PlayerHealth life = health ? **health : game::combat::PlayerHealth{};
    const protocol::PawnUpdate update =
        pawn_update(*state, own->seq, real->elapsed_seconds_f64(), in_match, kills ? (*kills)->kills : 0,
                    dosh ? (*dosh)->total : 0.0f, life.deaths, life.health);
    if (mode->is_host()) {
        // The outbox holds a single update, which `receive_pawn_updates` takes out and empties.
        outbox->update = update;
    } else {
        // Returning here also skips the log line, so `net_pawn_sent` appears only for updates
        // passed on.
        if (!links::one_connection(connection) || !net || !(*net)->end)
            return;
        protocol::send(*(*net)->end, link::HOST_PEER, update);
    }
    log_sent(update);
}

} // namespace net::pawns
