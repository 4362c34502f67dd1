// The host's checks of its clients' pawn updates: a position must be one the
// pawn can have reached since the last accepted one, over the level; the
// kills, cash and health others see are the host's own figures.
#include "net/pawns/systems.hpp"

#include "game/buy_menu.hpp"
#include "game/difficulty.hpp"
#include "game/healing.hpp"
#include "base/event_log.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/stamp.hpp"
#include "net/server/peer_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_read.hpp"
#include "player/walk.hpp"
#include "weapons/weapon/inventory.hpp"
#include "world/events.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace net::pawns {
namespace {

constexpr float SERVED_UNIT = 0.02f;        // engine units per served-game unit
constexpr float START_ABOVE_CENTRE = 0.28f; // engine units: a start's eye is 30 above it, the centre 44 below the eye
constexpr float LEVEL_LIMIT = 524288.0f;    // served-game units: no level reaches further from its origin
constexpr float FULL_HEALTH = 100.0f;
constexpr double SALE_SHARE = 0.75; // of its price, what the trader pays for a weapon

bool within_limit(glm::vec3 engine)
{
    // 524288 served-game units times 0.02 is 10485.76 engine units, tested on each axis by itself,
    // with the edge still inside.
    const float most = LEVEL_LIMIT * SERVED_UNIT;
    return std::abs(engine.x) <= most && std::abs(engine.y) <= most && std::abs(engine.z) <= most;
}

// Accepts a place without measuring the way to it and fills both budgets, so the next update may
// spend a full burst: 1200 across and 4000 up or down with the default limits.
void take(PawnTrack& track, glm::vec3 loc, double now, const MoveLimits& limits)
{
    track.loc = loc;
    track.at = now;
    track.across_budget = limits.across * limits.burst;
    track.vertical_budget = limits.vertical * limits.burst;
}

// The budgets filled for the time since the last accepted update.
void refill(PawnTrack& track, double now, const MoveLimits& limits)
{
    // A long silence earns no more than one burst, and a time before the last one earns nothing.
    // With the default limits, 0.05 s adds 60 across and 200 up or down.
    const float seconds = static_cast<float>(std::clamp(now - track.at, 0.0, static_cast<double>(limits.burst)));
    track.across_budget = std::min(track.across_budget + limits.across * seconds, limits.across * limits.burst);
    track.vertical_budget =
        std::min(track.vertical_budget + limits.vertical * seconds, limits.vertical * limits.burst);
    // The time moves along with the fill, or the same interval would be credited again at the next
    // update.
    track.at = now;
}

} // namespace

std::optional<std::string_view> judge_move(PawnTrack& track, glm::vec3 loc, double now, const MoveWorld& world,
                                           const MoveLimits& limits)
{
    // Comes before the limit test, which a NaN would fail too, so that the reason reads "invalid"
    // and not "outside_level".
    if (!player::walk::finite_vector(loc))
        return "invalid";
    if (!within_limit(loc))
        return "outside_level";
    // The host's own start placements move a pawn anywhere.
    if (track.start && glm::distance(loc, *track.start) <= limits.start_reach * SERVED_UNIT) {
        // A start allows one jump: once reached it is cleared, and later moves are measured again.
        // The default reach of 200 served-game units is 4 engine units. Until an update lands that
        // close, the start stays open and updates are judged by the rules below.
        track.start.reset();
        take(track, loc, now, limits);
        return std::nullopt;
    }
    // With no earlier place there is nothing to measure from, and outside a match distance does
    // not matter. Only the floor is asked for here; way_clear is not looked at.
    if (!track.loc || !world.match_running) {
        if (!world.floor_below)
            return "outside_level";
        take(track, loc, now, limits);
        return std::nullopt;
    }
    // The budgets are filled and spent on a copy, so a refusal leaves the place, time and budgets
    // as they were. The next update is then still measured from the last accepted place, with the
    // whole time since then.
    PawnTrack moved = track;
    refill(moved, now, limits);
    const glm::vec3 step = (loc - *track.loc) / SERVED_UNIT;
    // The floor is the x-z plane and y is up. A step of 2 engine units along the floor is 100
    // served-game units; less the slack of 40 it spends 60, just what 0.05 s refills.
    const float across = std::max(std::hypot(step.x, step.z) - limits.slack, 0.0f);
    const float vertical = std::max(std::abs(step.y) - limits.slack, 0.0f);
    if (across > moved.across_budget || vertical > moved.vertical_budget)
        return "teleport";
    // The world's answers come after the distance test, so a jump that is too far reads "teleport"
    // even when it also ends off the level or behind a closed door.
    if (!world.floor_below)
        return "outside_level";
    if (!world.way_clear)
        return "blocked";
    // The copy already holds the new time and the filled budgets, and it carries along a start not
    // reached yet.
    moved.loc = loc;
    moved.across_budget -= across;
    moved.vertical_budget -= vertical;
    track = moved;
    return std::nullopt;
}

glm::vec3 movable_speed(glm::vec3 speed, const MoveLimits& limits)
{
    if (!player::walk::finite_vector(speed))
        return glm::vec3(0.0f);
    const float across_most = limits.across * SERVED_UNIT;
    const float vertical_most = limits.vertical * SERVED_UNIT;
    const float across = std::hypot(speed.x, speed.z);
    // One scale for x and z keeps the direction along the floor, while y is clamped by itself. The
    // default limits are 24 and 80 engine units per second, so (30, 0, 40), 50 long, becomes
    // (14.4, 0, 19.2).
    const float scale = across > across_most ? across_most / across : 1.0f;
    return {speed.x * scale, std::clamp(speed.y, -vertical_most, vertical_most), speed.z * scale};
}

glm::vec3 start_centre(glm::vec3 start_location)
{
    // The centre lies 44 - 30 = 14 served-game units below the start, which is 0.28 engine units.
    // The offset is taken off after the conversion, and start_location_of adds it before
    // converting back.
    return world::map::engine_point(start_location) - glm::vec3(0.0f, START_ABOVE_CENTRE, 0.0f);
}

glm::vec3 start_location_of(glm::vec3 centre)
{
    return world::map::served_point(centre + glm::vec3(0.0f, START_ABOVE_CENTRE, 0.0f));
}

PlayerLedger fresh_ledger()
{
    // The ledger is an upper bound on a client's money, so it starts from the richest row whatever
    // difficulty is played. A lower figure would make ledger_view cut cash the client really has.
    float most = 0.0f;
    for (const game::difficulty::DifficultyRow& row : game::difficulty::DIFFICULTY_TABLE)
        most = std::max(most, row.starting_cash);
    return {0, most};
}

double most_kill_pay(float scoring_value)
{
    // The short game's bonus and the highest score scale; the kill pays once
    // at once and once more in the team's share at the wave's end.
    double most = 1.0;
    // A score of 10 at scale 1 gives 17.5, cut to 17, and 34 with the second payment. The floor of
    // 1 makes the result at least 2. A NaN score leaves that 1, since std::max then keeps its
    // first argument, and an infinite product pays 0.
    for (const game::difficulty::DifficultyRow& row : game::difficulty::DIFFICULTY_TABLE)
        most = std::max(most, std::trunc(static_cast<double>(scoring_value) * row.kill_score_scale * 1.75));
    return std::isfinite(most) ? 2.0 * most : 0.0;
}

double most_heal_pay(float amount)
{
    // The reward is the most when the healed player had nothing left.
    return 2.0 * game::healing::heal_reward(amount, 0.0f);
}

namespace {

// The perk's start weapons; their sale values do not hang on the difficulty.
std::vector<weapons::weapon::inventory::StartWeapon> start_weapons(std::pair<std::uint8_t, std::uint8_t> perk)
{
    return weapons::weapon::inventory::perk_start_weapons(perk.first, perk.second, 1.0f).weapons;
}

} // namespace

double start_weapons_sale(std::uint8_t perk, std::uint8_t level)
{
    double sum = 0.0;
    for (const weapons::weapon::inventory::StartWeapon& weapon : start_weapons({perk, level}))
        sum += weapon.sell_value;
    return sum;
}

double changed_start_weapons_sale(std::pair<std::uint8_t, std::uint8_t> had,
                                  std::pair<std::uint8_t, std::uint8_t> now)
{
    // Weapons are matched by exact class path, so one found in both lists is not paid twice: going
    // from A and B to B and C adds only C's sale value.
    const auto before = start_weapons(had);
    double sum = 0.0;
    for (const weapons::weapon::inventory::StartWeapon& weapon : start_weapons(now))
        if (std::ranges::find(before, weapon.class_path, &weapons::weapon::inventory::StartWeapon::class_path) ==
            before.end())
            sum += weapon.sell_value;
    return sum;
}

double most_sale(const game::buy_menu::ShopCatalogue& catalogue, std::string_view class_path)
{
    // The first item that matches decides. A negative cost counts as 0 and the fraction is
    // dropped, so a cost of 250 gives 187.
    for (const game::buy_menu::ShopItem& item : catalogue.items)
        if (pkg_assets::text::equals_ignoring_ascii_case(item.class_path, class_path))
            return std::trunc(static_cast<double>(std::max(item.cost, 0)) * SALE_SHARE);
    return 0.0;
}

bool charge_purchase(PawnLedger& ledger, std::uint64_t peer, double lowest_price)
{
    const double price = std::max(lowest_price, 0.0);
    const PlayerLedger& player = ledger.players.try_emplace(peer, fresh_ledger()).first->second;
    // The finite test is needed because a comparison with NaN is false, so a NaN price would
    // otherwise count as covered. A refused purchase still leaves the peer with a ledger.
    if (!std::isfinite(lowest_price) || player.cash < price)
        return false;
    // The cash must cover the full price, but only the part a resale cannot bring back is charged:
    // at a price of 400 that is 100.
    move_cash(ledger, peer, -(price - price * SALE_SHARE));
    return true;
}

void move_cash(PawnLedger& ledger, std::uint64_t peer, double amount)
{
    PlayerLedger& player = ledger.players.try_emplace(peer, fresh_ledger()).first->second;
    // One infinite or NaN amount would stay in the cash through all later sums, so such an amount
    // is dropped.
    if (std::isfinite(amount))
        player.cash = std::max(player.cash + amount, 0.0);
}

void respawn_cash(PawnLedger& ledger, std::uint64_t peer)
{
    float least = 0.0f;
    // Takes the highest of the rows' minimums, again because the ledger is an upper bound. A
    // player who already has more keeps it.
    for (const game::difficulty::DifficultyRow& row : game::difficulty::DIFFICULTY_TABLE)
        least = std::max(least, row.min_respawn_cash);
    PlayerLedger& player = ledger.players.try_emplace(peer, fresh_ledger()).first->second;
    player.cash = std::max(player.cash, static_cast<double>(least));
}

protocol::PawnUpdate ledger_view(const protocol::PawnUpdate& update, const PlayerLedger& ledger)
{
    protocol::PawnUpdate shown = update;
    // Kills are replaced outright, while cash and health are only held within bounds, so a client
    // may show less than the host's figure but not more.
    shown.kills = ledger.kills;
    // Rounded down so that the shown cash cannot pass the ledger, and saturating because a double
    // can exceed 32 bits. A ledger of 350.9 turns a claim of 400 into 350 and leaves 200 alone.
    const std::int32_t most = pkg_assets::saturating_cast<std::int32_t>(std::floor(ledger.cash));
    shown.dosh = std::clamp(update.dosh, 0, std::max(most, 0));
    shown.health = std::clamp(update.health, 0, static_cast<std::int32_t>(FULL_HEALTH));
    shown.speed = movable_speed(update.speed);
    return shown;
}

std::string refused_update_fields(const protocol::PawnUpdate& update, const PawnTrack& track)
{
    // A position that is not finite has no whole-number form, so the line carries a word in its
    // place.
    const bool finite = player::walk::finite_vector(update.loc);
    return fmt::format("seq={} loc_gu={} accepted_gu={}", update.seq,
                       finite ? served_position(update.loc) : std::string("invalid"),
                       track.loc ? served_position(*track.loc) : std::string("none"));
}

namespace {

// A change of a client's perk or level in a match (which the host's lobby
// rules allow once between two wave ends) exchanges its start weapons; the
// new ones may be sold. Before the match a perk is only a lobby choice: the
// pawn's start pays the start weapons of the perk it has then.
void pay_perk_changes(PawnLedger& ledger, const core::Query<const NetPlayer&>& players, bool match_started)
{
    for (const NetPlayer& player : players) {
        // A player without a perk is passed over, and the pair last seen for it stays.
        if (!player.perk)
            continue;
        const std::pair<std::uint8_t, std::uint8_t> now{*player.perk, player.level};
        // The first sight of a player only records its pair. Its start weapons are paid when its
        // pawn spawns.
        const auto [seen, fresh] = ledger.perks.try_emplace(player.peer, now);
        if (fresh || seen->second == now)
            continue;
        if (match_started)
            move_cash(ledger, player.peer, changed_start_weapons_sale(seen->second, now));
        // Stored before the match too, so that a lobby change is not paid later as a change made
        // in the match, and the spawn payment finds the current perk.
        seen->second = now;
    }
}

} // namespace

void keep_ledger(core::Query<const ::zeds::zed::Zed&> zeds, core::MessageReader<world::events::PlayerSpawned> spawned,
                 std::optional<core::Res<game::waves::WaveGame>> wave, core::ResMut<PawnLedger> ledger,
                 core::ResMut<PawnChecks> checks, core::Query<const NetPlayer&> players,
                 core::Query<const protocol::NetGame&> games)
{
    bool started = false;
    for (const protocol::NetGame& game : games)
        started = started || game.match_started;
    // Comes before the spawns are read, because they look up each peer's perk in the table this
    // call brings up to date.
    pay_perk_changes(*ledger, players, started);
    if (wave) {
        // A new game starts everyone's money anew.
        if (ledger->restarts && *ledger->restarts != (*wave)->restarts)
            for (auto& [peer, player] : ledger->players)
                player.cash = fresh_ledger().cash;
        // The stored number is empty at the first look, so a game already running is recorded and
        // not taken for a restart.
        ledger->restarts = (*wave)->restarts;
    }
    for (const ::zeds::zed::Zed& zed : zeds) {
        // The insert stands last, so only a zed credited to a remote player is noted. It fails for
        // an id already there, which keeps a zed still present in later frames from paying again.
        if (!zed.kill_credited || zed.last_attacker.tag != ::zeds::zed::TargetRef::Tag::Remote ||
            !ledger->credited_zeds.insert(zed.id).second)
            continue;
        const std::uint64_t peer = zed.last_attacker.player;
        ledger->players.try_emplace(peer, fresh_ledger()).first->second.kills += 1;
        move_cash(*ledger, peer, most_kill_pay(zed.scoring_value));
    }
    for (const world::events::PlayerSpawned& start : spawned.read()) {
        if (start.pawn.kind != world::events::Instigator::Kind::Peer)
            continue;
        // Makes the track if the peer has none and replaces an earlier start that was not reached.
        // judge_move then accepts one jump to this place.
        checks->tracks[start.pawn.number].start = start_centre(start.location);
        // The cash is raised before the weapons are added. With no cash, a least of 250 and
        // weapons worth 50 this gives 300; the other way round the weapons would vanish in the
        // 250.
        if (start.reason == "respawn")
            respawn_cash(*ledger, start.pawn.number);
        // Every new pawn brings its perk's start weapons, which may be sold.
        if (const auto perk = ledger->perks.find(start.pawn.number); perk != ledger->perks.end())
            move_cash(*ledger, start.pawn.number, start_weapons_sale(perk->second.first, perk->second.second));
    }
}

void forget_map_kills(core::ResMut<PawnLedger> ledger)
{
    for (auto& [peer, player] : ledger->players)
        player.kills = 0;
    // Cleared together with the kills, so an id met on the next map is credited anew. The cash,
    // perks and restart number stay.
    ledger->credited_zeds.clear();
}

void send_corrections(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                      links::PlayerLinks players, links::ClientLinks links, core::ResMut<PawnChecks> checks,
                      core::ResMut<server::PeerLines> lines)
{
    // The list is emptied before sending, so each correction is tried once, and one that cannot go
    // out is dropped.
    for (const Correction& correction : std::exchange(checks->corrections, {})) {
        bool sent = false;
        // The correction names a player, while sending needs the peer number of its link, so the
        // link entity joins the two. A player without a link leaves sent false.
        const std::optional<core::Entity> link = links::player_link(players, correction.peer);
        if (link && net && (*net)->end)
            for (const links::LinkTarget& client : links::remote_clients(links))
                if (client.link == *link)
                    sent = protocol::send(*(*net)->end, client.peer,
                                          stamp_message(*travel, protocol::PlayerStartMsg{correction.location, 0, false,
                                                                                          std::string(CORRECTION)}));
        // Stands outside the sending branch, so a correction that did not go out can be logged as
        // well, with sent=false.
        if (server::take_peer_line(lines.bypass_change_detection(), correction.peer))
            havenrun::write_event("net_pawn_correction_sent",
                                  fmt::format("peer={} at_gu=({:.0f},{:.0f},{:.0f}) sent={}", correction.peer,
                                              correction.location.x, correction.location.y, correction.location.z,
                                              sent));
    }
}

} // namespace net::pawns
