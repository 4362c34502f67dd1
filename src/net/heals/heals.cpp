// A client's heals of a teammate travel to the host as heal requests; the
// host routes its own and its clients' heals to the healed player: its own
// player locally, a client's as the Healed player event on that client's link.
#include "net/heals.hpp"

#include "game/combat.hpp"
#include "game/buy_menu.hpp"
#include "game/healing.hpp"
#include "base/event_log.hpp"
#include "net/carried.hpp"
#include "net/links/links.hpp"
#include "net/pawns.hpp"
#include "net/player_messages.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/stamp.hpp"
#include "net/rounds.hpp"
#include "net/zeds/zeds.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace net::heals {
namespace {

using Players = core::Query<const NetPlayer&>;

struct Routed {
    std::string healer;
    std::uint64_t target = 0;
    float amount = 0.0f;
    std::string source;
    std::optional<std::uint64_t> link_peer; // a client's heal: the link it came by
    std::uint64_t healer_peer = 0;
};

void send_heals(core::MessageReader<game::combat::HealTeammate> heals, std::optional<core::Res<protocol::NetLink>> net,
                core::Res<NetTravel> travel, links::HostConnection connection)
{
    for (const game::combat::HealTeammate& heal : heals.read()) {
        bool sent = false;
        if (net && (*net)->end && links::one_connection(connection))
            sent = protocol::send(*(*net)->end, link::HOST_PEER,
                                  stamp_message(*travel, protocol::HealRequest{heal.peer, heal.amount, heal.source}));
        havenrun::write_event("net_heal_sent", fmt::format("target={} amount={} source={} sent={}", heal.peer,
                                                           heal.amount, havenrun::field_value(heal.source), sent));
    }
}

// A client's heal the host judges: a dart's waits a moment for the pawn
// record that shows it fired, which may come by another channel after it.
struct Asked {
    std::uint64_t healer = 0;
    protocol::HealRequest request;
    std::uint64_t link_peer = 0;
    double received_at = 0.0;
};

// What the host keeps between frames to judge clients' heals by.
struct HealState {
    std::map<std::pair<std::uint64_t, std::string>, HealBudget> budgets;
    std::map<std::uint64_t, HealerTrack> healers;
    std::vector<Asked> held;
};

// Everything the host judges a client's heals by, gathered for one frame.
struct HealJudge {
    const core::Query<const protocol::NetPawn&>& pawns;
    const carried::CarriedWeapons* carried;
    const zeds::SightLine& sight;
    HealState& state;
    server::PeerLines& lines;
    double now = 0.0;
    rounds::RoundBook* counted = nullptr; // the count of the medics' grenades
    rounds::RoundSources sources;
};

const protocol::NetPawn* live_record(const core::Query<const protocol::NetPawn&>& pawns, std::uint64_t peer)
{
    for (const protocol::NetPawn& record : pawns)
        if (record.peer == peer && record.pawn.active && !record.pawn.dead)
            return &record;
    return nullptr;
}

std::optional<glm::vec3> live_pawn(const core::Query<const protocol::NetPawn&>& pawns, std::uint64_t peer)
{
    const protocol::NetPawn* record = live_record(pawns, peer);
    return record ? std::optional<glm::vec3>(record->pawn.loc) : std::nullopt;
}

// A weapon's tool for a heal's source, if it has one.
const std::optional<weapons::weapon::HealLimit>* tool_named(const weapons::weapon::WeaponLimits& weapon,
                                                            std::string_view source)
{
    if (source == "syringe")
        return &weapon.syringe;
    if (source == "dart")
        return &weapon.dart;
    if (source == "medic_nade")
        return &weapon.medic_nade;
    return nullptr;
}

// The peer's usable weapon with the most generous tool for the source.
const weapons::weapon::WeaponLimits* tool_weapon(const carried::CarriedWeapons* carried, std::uint64_t peer,
                                                 std::string_view source)
{
    const weapons::weapon::WeaponLimits* best = nullptr;
    if (!carried)
        return best;
    for (const weapons::weapon::WeaponLimits* weapon : carried::usable_weapons(*carried, peer)) {
        const std::optional<weapons::weapon::HealLimit>* tool = tool_named(*weapon, source);
        if (tool && *tool && (!best || (*tool)->heal > (*tool_named(*best, source))->heal))
            best = weapon;
    }
    return best;
}

// The dart of the usable weapon the record holds, if it fires darts.
std::optional<weapons::weapon::HealLimit> held_dart(const carried::CarriedWeapons* carried,
                                                    const protocol::NetPawn& record)
{
    if (!carried || !record.pawn.weapon)
        return std::nullopt;
    for (const weapons::weapon::WeaponLimits* weapon : carried::usable_weapons(*carried, record.peer))
        if (pkg_assets::text::equals_ignoring_ascii_case(weapon->class_path, *record.pawn.weapon))
            return weapon->dart;
    return std::nullopt;
}

// Every client's record, looked at once a frame.
void track_healers(HealJudge& judge, std::uint64_t own)
{
    for (const protocol::NetPawn& record : judge.pawns)
        if (record.peer != own && record.pawn.active && !record.pawn.dead)
            track_healer(judge.state.healers[record.peer], record.pawn.loc, record.pawn.flash,
                         held_dart(judge.carried, record), judge.now);
}

std::optional<std::string_view> judge_request(HealJudge& judge, const NetPlayer& healer, const Asked& asked)
{
    const protocol::HealRequest& request = asked.request;
    HealAsk ask;
    ask.healer = live_pawn(judge.pawns, healer.peer);
    ask.target = live_pawn(judge.pawns, request.target);
    const weapons::weapon::WeaponLimits* weapon = tool_weapon(judge.carried, healer.peer, request.source);
    if (weapon)
        ask.tool = *tool_named(*weapon, request.source);
    ask.perk = healer.perk.value_or(255);
    ask.perk_level = healer.level;
    ask.source = request.source;
    ask.amount = request.amount;
    HealerTrack& track = judge.state.healers[healer.peer];
    const bool dart = request.source == "dart";
    if (ask.tool && ask.target && (dart || request.source == "medic_nade")) {
        ask.fired = !dart || track.darts >= 1.0f;
        const ToolReach reach = tool_reach(track, *ask.target, *ask.tool, dart, judge.sight, judge.now);
        ask.in_reach = reach.in_reach;
        ask.in_sight = reach.in_sight;
    }
    HealBudget& budget = judge.state.budgets[{asked.link_peer, request.source.substr(0, 16)}];
    std::optional<std::string_view> refusal;
    if (weapon && judge.counted && request.source == "medic_nade") {
        // The cloud's grenade comes out of the count its blasts on zeds spend from.
        rounds::RoundCount grenades = rounds::round_count(*judge.counted, healer.peer, *weapon, judge.sources);
        CloudCount clouds{grenades, *weapon};
        refusal = judge_heal(ask, budget, judge.now, &clouds);
    } else
        refusal = judge_heal(ask, budget, judge.now);
    if (!refusal && dart)
        track.darts -= 1.0f;
    return refusal;
}

// The client links' requests that belong to this map and come from a player
// who does not heal itself, in arrival order.
void collect_requests(const protocol::NetLink& net, const NetTravel& travel, const links::PlayerLinks& slots,
                      HealJudge& judge, std::vector<Asked>& out)
{
    for (const link::LinkEvent& event : net.events) {
        std::optional<protocol::Stamped<protocol::HealRequest>> stamped =
            protocol::read<protocol::Stamped<protocol::HealRequest>>(event);
        if (!stamped)
            continue;
        std::optional<protocol::HealRequest> request =
            from_this_map(travel, std::move(*stamped), "heal_request", judge.lines, event.peer);
        const std::optional<std::uint64_t> healer = request ? sender_of(net, slots, event.peer).peer : std::nullopt;
        if (!healer)
            continue;
        // A heal of oneself would come back as healing without end.
        if (request->target == *healer) {
            if (server::take_peer_line(judge.lines, event.peer))
                havenrun::write_event("net_heal_dropped", fmt::format("peer={} reason=self_target", *healer));
            continue;
        }
        out.push_back({*healer, std::move(*request), event.peer, judge.now});
    }
}

// Judges the held heals and the new ones: the fair ones are routed, a dart's
// the host has not seen fired is held for a moment, the rest refused.
void judge_requests(HealJudge& judge, const Players& players, std::vector<Asked> asked, std::vector<Routed>& out)
{
    std::vector<Asked> held;
    for (Asked& heal : asked) {
        std::optional<std::string_view> refusal = "pawn";
        for (const NetPlayer& player : players)
            if (player.peer == heal.healer)
                refusal = judge_request(judge, player, heal);
        if (refusal == "unfired" && judge.now - heal.received_at < HEAL_DELAY) {
            held.push_back(std::move(heal));
            continue;
        }
        const protocol::HealRequest& request = heal.request;
        if (refusal) {
            server::refuse(judge.lines, heal.link_peer, "net_heal_refused", *refusal,
                           fmt::format("target={} amount={} source={}", request.target, request.amount,
                                       havenrun::peer_field_value(request.source)));
            continue;
        }
        out.push_back({player_name(players, heal.healer), request.target, clamp_heal(request.amount), request.source,
                       heal.link_peer, heal.healer});
    }
    judge.state.held = std::move(held);
}

bool send_healed(const protocol::NetLink* net, const NetTravel& travel, const links::PlayerLinks& slots,
                 const links::ClientLinks& links, const Routed& heal)
{
    const std::optional<core::Entity> link = links::player_link(slots, heal.target);
    if (!link || !net || !net->end)
        return false;
    for (const links::LinkTarget& client : links::remote_clients(links))
        if (client.link == *link) {
            const protocol::PlayerEvent event = protocol::player_event::Healed{heal.amount, heal.healer, heal.source};
            return protocol::send(*net->end, client.peer, stamp_message(travel, event));
        }
    return false;
}

// A routed heal's line: a client's within its link's line budget.
bool heal_line(server::PeerLines& lines, const Routed& heal)
{
    return !heal.link_peer || server::take_peer_line(lines, *heal.link_peer);
}

// What a client's heal is judged by: the pawns as the host holds them, the
// weapons they carry, the level's lines of sight and the clock.
struct HealEvidence {
    static constexpr bool param_group = true;
    core::Query<const protocol::NetPawn&> pawns;
    std::optional<core::Res<carried::CarriedWeapons>> carried;
    std::optional<core::Res<world::physics::PhysicsWorld>> physics;
    core::Res<core::Time<core::Real>> real;
};

// The host's accounts a client's heals touch: the ledger that pays the
// healer, and the one count of each player's rounds that a medic's grenades
// come out of, with the trader that says what more its cash could buy.
struct HealBooks {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<pawns::PawnLedger>> ledger;
    core::ResMut<rounds::RoundBook> counted;
    std::optional<core::Res<game::buy_menu::ShopCatalogue>> catalogue;
};

void route_heals(core::MessageReader<game::combat::HealTeammate> own_heals,
                 std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                 core::Res<NetLobby> lobby, links::PlayerLinks slots, Players players, links::ClientLinks links,
                 core::MessageWriter<game::healing::HealedByTeammate> healed, HealEvidence evidence,
                 core::ResMut<server::PeerLines> lines_res, core::Local<HealState> state,
                 HealBooks books)
{
    std::optional<core::ResMut<pawns::PawnLedger>>& ledger = books.ledger;
    const auto& [pawns, carried, physics, real] = evidence;
    const std::uint64_t own = lobby->my_peer.value_or(0);
    server::PeerLines& lines = lines_res.bypass_change_detection();
    std::vector<Routed> heals;
    for (const game::combat::HealTeammate& heal : own_heals.read())
        heals.push_back({player_name(players, own), heal.peer, heal.amount, heal.source, std::nullopt, own});
    const zeds::SightLine sight = physics ? zeds::level_sight(**physics) : zeds::SightLine{};
    HealJudge judge{pawns,
                    carried ? &**carried : nullptr,
                    sight,
                    *state,
                    lines,
                    real->elapsed_seconds_f64(),
                    &books.counted.bypass_change_detection(),
                    {carried ? &**carried : nullptr, ledger ? &ledger->bypass_change_detection() : nullptr,
                     books.catalogue ? &**books.catalogue : nullptr}};
    track_healers(judge, own);
    std::vector<Asked> asked = std::exchange(state->held, {});
    if (net)
        collect_requests(**net, *travel, slots, judge, asked);
    judge_requests(judge, players, std::move(asked), heals);
    for (const Routed& heal : heals) {
        // The healer earns for the heal on its own machine; the host's ledger of it follows.
        if (heal.link_peer && ledger)
            pawns::move_cash(**ledger, heal.healer_peer, pawns::most_heal_pay(heal.amount));
        const std::string source =
            heal.link_peer ? havenrun::peer_field_value(heal.source) : havenrun::field_value(heal.source);
        if (heal.target == own) {
            healed.write(game::healing::HealedByTeammate{heal.healer, heal.source, heal.amount});
            if (heal_line(lines, heal))
                havenrun::write_event("net_heal_routed",
                                      fmt::format("target={} (host) amount={} healer={} source={}", heal.target,
                                                  heal.amount, havenrun::field_value(heal.healer), source));
            continue;
        }
        const bool sent = send_healed(net ? &**net : nullptr, *travel, slots, links, heal);
        if (heal_line(lines, heal))
            havenrun::write_event("net_heal_routed",
                                  fmt::format("target={} amount={} healer={} source={} sent={}", heal.target,
                                              heal.amount, havenrun::field_value(heal.healer), source, sent));
    }
}

void fill_teammates(core::Query<const protocol::NetPawn&> records, Players players, core::Res<NetLobby> lobby,
                    core::ResMut<game::combat::Teammates> teammates)
{
    teammates->players.clear();
    for (const protocol::NetPawn& record : records) {
        if (lobby->my_peer && record.peer == *lobby->my_peer)
            continue;
        teammates->players.push_back({player_name(players, record.peer), record.peer, record.pawn.loc,
                                      static_cast<float>(record.pawn.health), record.pawn.active && !record.pawn.dead});
    }
}

} // namespace

std::string player_name(const Players& players, std::uint64_t peer)
{
    for (const NetPlayer& player : players)
        if (player.peer == peer)
            return player.name;
    return "Player";
}

void track_healer(HealerTrack& track, glm::vec3 loc, std::uint32_t flash,
                  const std::optional<weapons::weapon::HealLimit>& dart, double now)
{
    if (track.places.empty() || now - track.places.back().first >= PLACE_GAP)
        track.places.emplace_back(now, loc);
    else
        track.places.back().second = loc;
    while (!track.places.empty() && now - track.places.front().first > PLACES_KEPT)
        track.places.pop_front();
    // The shots since the last look are darts when the weapon held fires them; never more than its charge
    // holds. An older record's count is none.
    if (track.flash && flash > *track.flash && dart)
        track.darts = std::min(track.darts + static_cast<float>(flash - *track.flash), dart->burst);
    track.flash = flash;
}

ToolReach tool_reach(const HealerTrack& track, glm::vec3 target, const weapons::weapon::HealLimit& tool,
                     bool needs_sight, const std::function<bool(glm::vec3, glm::vec3)>& sight, double now)
{
    const float most = tool.reach + HEAL_REACH_SLACK + HEAL_DELAY * HEAL_CLOSING_SPEED;
    const double since = now - static_cast<double>(tool.seconds + HEAL_DELAY);
    const glm::vec3 eye(0.0f, zeds::HIT_EYE_HEIGHT, 0.0f);
    ToolReach reach;
    for (auto place = track.places.rbegin(); place != track.places.rend() && place->first >= since; ++place) {
        if (!(glm::length(target - place->second) / world::map::unit_scale <= most))
            continue;
        reach.in_reach = true;
        if (!needs_sight || !sight || sight(place->second + eye, target)) {
            reach.in_sight = true;
            break;
        }
    }
    return reach;
}

std::optional<std::string_view> judge_heal(const HealAsk& ask, HealBudget& budget, double now,
                                           CloudCount* clouds)
{
    if (!ask.healer)
        return "pawn";
    // The grenade a medic throws is the one that heals.
    if (!ask.tool || (ask.source == "medic_nade" && ask.perk != MEDIC_PERK))
        return "source";
    const float most = std::trunc(ask.tool->heal * game::healing::heal_potency(ask.perk, ask.perk_level));
    if (!(ask.amount >= 0.0f) || !(ask.amount <= most + 0.5f))
        return "amount";
    if (ask.source == "syringe") {
        const float slack = HEAL_REACH_SLACK + HEAL_DELAY * HEAL_CLOSING_SPEED;
        if (!ask.target ||
            !(glm::length(*ask.target - *ask.healer) / world::map::unit_scale <= SYRINGE_REACH + slack))
            return "reach";
    }
    if (ask.source == "dart" && !ask.fired)
        return "unfired";
    if ((ask.source == "dart" || ask.source == "medic_nade") && (!ask.target || !ask.in_reach))
        return "reach";
    if (ask.source == "dart" && !ask.in_sight)
        return "sight";
    // A medic's charge comes back faster: at most three times.
    const float perk_rate = ask.perk == MEDIC_PERK && ask.source == "syringe" ? 3.0f : 1.0f;
    const float rate = ask.tool->per_second * perk_rate * HEAL_RATE_SLACK;
    const float top = ask.tool->burst + 1.0f;
    if (!budget.started)
        budget = HealBudget{now, top, true};
    budget.uses = std::min(top, budget.uses + static_cast<float>(std::max(now - budget.last, 0.0)) * rate);
    budget.last = now;
    if (!(budget.uses >= 1.0f))
        return "rate";
    if (ask.source == "medic_nade" && clouds)
        if (const auto refusal = rounds::count_cloud_heal(clouds->grenades, clouds->weapon, *ask.target, now))
            return refusal;
    budget.uses -= 1.0f;
    return std::nullopt;
}

float clamp_heal(float amount)
{
    return std::clamp(amount, 0.0f, MOST_HEALED);
}

void build(core::App& app, const NetMode& mode)
{
    if (mode.role == NetMode::Role::Off)
        return;
    app.init_resource<game::combat::Teammates>()
        .add_message<game::combat::HealTeammate>()
        .add_message<game::healing::HealedByTeammate>();
    if (mode.is_host())
        app.add_systems(core::Update, core::systems(route_heals, fill_teammates));
    else
        app.add_systems(core::Update, core::systems(send_heals, fill_teammates));
}

} // namespace net::heals
