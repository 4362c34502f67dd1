// The pickup exchange's systems: they move the pickup code's queues to and
// from the links, stamp and filter them by map, route the host's notices and
// log each item.
#include "net/pickups.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "game/buy_menu.hpp"
#include "game/pickups/plugin.hpp"
#include "base/event_log.hpp"
#include "net/carried.hpp"
#include "net/links/links.hpp"
#include "net/pawns.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/protocol/stamp.hpp"
#include "net/player_messages.hpp"
#include "net/server/peer_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

namespace net::pickups {
namespace {

using game::pickups::PickupNet;
using game::pickups::PickupSet;
namespace queued = game::pickups::queued;
namespace notice = game::pickups::notice;

// ---- client

void send_requests(core::ResMut<PickupNet> pickups, std::optional<core::Res<protocol::NetLink>> net,
                   core::Res<NetTravel> travel, links::HostConnection connection)
{
    // Leaving before the exchange keeps the requests queued, so those made while there is no link
    // go out once there is one.
    if (pickups->requests.empty() || !net || !(*net)->end || !links::one_connection(connection))
        return;
    // The exchange empties the queue as it hands over the batch, so a request is sent once and not
    // again on the next pass.
    for (const game::pickups::PickupRequest& request : std::exchange(pickups->requests, {})) {
        havenrun::write_event("net_pickup_request_sent",
                              fmt::format("id={} class={} travel={}", request.id,
                                          havenrun::field_value(request.class_path), travel->loaded));
        protocol::send(*(*net)->end, link::HOST_PEER, stamp_message(*travel, request));
    }
}

void send_drops(core::ResMut<PickupNet> pickups, std::optional<core::Res<protocol::NetLink>> net,
                core::Res<NetTravel> travel, links::HostConnection connection)
{
    // Drops wait in their queue under the same conditions as the take requests.
    if (pickups->drop_requests.empty() || !net || !(*net)->end || !links::one_connection(connection))
        return;
    for (const game::pickups::DropRequest& drop : std::exchange(pickups->drop_requests, {})) {
        havenrun::write_event("net_drop_request_sent",
                              fmt::format("token={} why={} class={} gives={}", drop.token,
                                          game::pickups::drop_reason_name(drop.why),
                                          havenrun::field_value(drop.class_path),
                                          havenrun::field_value(game::pickups::describe_pickup(drop.item))));
        // The token travels inside the request, and the host's drop answer carries a token as
        // well, which ties an answer to its drop.
        protocol::send(*(*net)->end, link::HOST_PEER, stamp_message(*travel, drop));
    }
}

// Kept between runs for the log alone: the last accepted list, so that unchanged repeats are not
// logged, and a running count of lists refused for their map.
struct StatesSeen {
    std::vector<game::pickups::ShownPickup> last;
    std::uint32_t dropped = 0;
};

void receive_states(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                    core::ResMut<PickupNet> pickups, core::Local<StatesSeen> seen)
{
    if (!net)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<game::pickups::PickupStates> states = protocol::read<game::pickups::PickupStates>(event);
        // The events hold every kind of message; read gives nothing for those that are not a
        // pickup list.
        if (!states)
            continue;
        // A list stamped for another map is refused whole, since its pickups do not belong to the
        // map loaded here.
        if (!stamp_matches(*travel, states->travel, link::Side::Client)) {
            ++seen->dropped;
            havenrun::write_event("net_pickups_dropped", fmt::format("travel={} loaded={} dropped={}", states->travel,
                                                                     travel->loaded, seen->dropped));
            continue;
        }
        // Has to come before the move below, which empties states->pickups.
        if (states->pickups != seen->last) {
            havenrun::write_event("net_pickups_received",
                                  fmt::format("shown={} travel={}", states->pickups.size(), states->travel));
            seen->last = states->pickups;
        }
        // Each accepted list replaces the previous one entirely, so if several arrive in one pass
        // the last one stands.
        pickups->states = std::move(states->pickups);
    }
}

void receive_notices(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                     core::ResMut<PickupNet> pickups)
{
    if (!net)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        auto stamped = protocol::read<protocol::Stamped<game::pickups::PickupNotice>>(event);
        if (!stamped)
            continue;
        // Returns the notice without its stamp, or nothing when it was meant for another map.
        std::optional<game::pickups::PickupNotice> notice =
            drop_other_map_message(*travel, std::move(*stamped), "pickup_notice", link::Side::Client);
        if (notice)
            pickups->received.push_back(std::move(*notice));
    }
}

// ---- host

void receive_requests(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                      links::PlayerLinks players, core::ResMut<PickupNet> pickups,
                      core::ResMut<server::PeerLines> lines)
{
    if (!net)
        return;
    // Requests are only queued here, each with the peer it came from; whether a take succeeds is
    // decided by the pickup systems that read incoming.
    for (auto& [peer, request] : from_players<game::pickups::PickupRequest>(**net, *travel, players, "pickup_request",
                                                                            lines.bypass_change_detection()))
        pickups->incoming.push_back({peer, std::move(request.class_path), request.id});
}

// The cash a client can drop: what its pawn says it has, at most what the
// host's ledger says, the drops and pickups since the last relay counted.
std::int32_t droppable_cash(const core::Query<const protocol::NetPawn&>& pawns, const pawns::PawnLedger* ledger,
                            std::uint64_t peer)
{
    // A peer without a ledger entry, or a host without a ledger, is limited to the cash of a fresh
    // ledger.
    double most = pawns::fresh_ledger().cash;
    if (ledger)
        if (const auto player = ledger->players.find(peer); player != ledger->players.end())
            most = player->second.cash;
    // Stays 0 for a peer that has no pawn record, so such a peer can drop no cash.
    std::int32_t dosh = 0;
    for (const protocol::NetPawn& pawn : pawns)
        if (pawn.peer == peer)
            dosh = pawn.pawn.dosh;
    // The limit is rounded down to whole cash: a claim of 500 against a ledger of 320.75 gives
    // 320, and a negative claim gives 0.
    return std::clamp(dosh, 0, pkg_assets::saturating_cast<std::int32_t>(std::floor(most)));
}

// Whether a weapon is one of the base loadout, which every pawn brings.
bool in_base_loadout(std::string_view class_path)
{
    const std::vector<std::string>& base = carried::base_loadout();
    // Only the argument is lowered, so the entries of the base loadout have to be in lower case to
    // match.
    return std::ranges::find(base, pkg_assets::properties::lower_ascii(class_path)) != base.end();
}

// What the host's records make of the weapons clients took and dropped. A
// drop takes the weapon's value out of its dropper's money (as much as the
// ledger has) and gives it to the drop, and its taker gets just that: a drop
// carries money, it never makes any. A weapon the level or the host's own
// player put down brings what it sells for.
void move_weapons(PickupNet& pickups, pawns::PawnLedger* book, const game::buy_menu::ShopCatalogue* catalogue,
                  carried::CarriedWeapons* carried)
{
    // Drops are settled before takes, so a weapon dropped and taken within the same batch already
    // has its value in drop_values when its taker is handled.
    for (const game::pickups::WeaponMove& drop : std::exchange(pickups.weapons_dropped, {})) {
        if (carried)
            carried::note_dropped(*carried, drop.link, drop.class_path);
        // Every pawn brings the base loadout again unpaid: a dropped base weapon
        // (a death's drop among them) takes nothing from its dropper, and so
        // gives its taker nothing.
        double value = 0.0;
        if (book && catalogue && !in_base_loadout(drop.class_path)) {
            // A dropper not yet in the ledger is entered with a fresh one, so there is cash to
            // take the value from.
            const auto player = book->players.try_emplace(drop.link, pawns::fresh_ledger()).first;
            // With a sale value of 200 and 150 in the ledger, the drop is worth 150: the dropper
            // goes down by 150 and the taker later goes up by the same 150.
            value = std::min(pawns::most_sale(*catalogue, drop.class_path), player->second.cash);
            pawns::move_cash(*book, drop.link, -value);
        }
        // A value of 0 is stored too. Without the entry, the taker would be paid the full sale
        // value as for a weapon no client dropped.
        pickups.drop_values.insert_or_assign(drop.id, value);
    }
    // A weapon given is one the client carries, and may sell at the trader.
    for (const game::pickups::WeaponMove& taken : std::exchange(pickups.weapons_taken, {})) {
        if (carried)
            carried::note_given(*carried, taken.link, taken.class_path);
        const auto dropped = pickups.drop_values.find(taken.id);
        // Three cases: a recorded drop pays exactly its stored value, another weapon pays its sale
        // value, and without a catalogue it pays nothing.
        const double value = dropped != pickups.drop_values.end() ? dropped->second
                             : catalogue                         ? pawns::most_sale(*catalogue, taken.class_path)
                                                                 : 0.0;
        // Removed once read, so the stored value is paid out a single time.
        if (dropped != pickups.drop_values.end())
            pickups.drop_values.erase(dropped);
        if (book)
            pawns::move_cash(*book, taken.link, value);
    }
}

// Whether the host's record has the dropper carrying what it drops: a weapon
// counts once a batch, since the first drop of it takes it.
bool drop_carried(const game::pickups::DropRequest& drop, std::uint64_t peer, const carried::CarriedWeapons* carried,
                  std::vector<std::pair<std::uint64_t, std::string>>& dropping)
{
    // Items other than weapons give false here, as does a host that keeps no record of carried
    // weapons.
    const auto* weapon = std::get_if<game::pickups::item::Weapon>(&drop.item);
    if (!weapon || !carried || !carried::carries(*carried, peer, weapon->inventory))
        return false;
    // Lower case makes two spellings of the same class one key, so they cannot count as two
    // weapons.
    std::pair<std::uint64_t, std::string> key{peer, pkg_assets::properties::lower_ascii(weapon->inventory)};
    // The carried record does not change while a batch is read; it is updated by move_weapons on a
    // later pass. If a peer asks twice in one batch to drop the same weapon, the first gives true
    // and the second false.
    if (std::ranges::find(dropping, key) != dropping.end())
        return false;
    dropping.push_back(std::move(key));
    return true;
}

void receive_drops(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                   links::PlayerLinks players, core::Query<const protocol::NetPawn&> pawns,
                   core::ResMut<PickupNet> pickups, core::ResMut<server::PeerLines> lines,
                   std::optional<core::ResMut<pawns::PawnLedger>> ledger,
                   std::optional<core::Res<game::buy_menu::ShopCatalogue>> catalogue,
                   std::optional<core::ResMut<carried::CarriedWeapons>> carried)
{
    pawns::PawnLedger* book = ledger ? &**ledger : nullptr;
    // Cash moves and weapon moves are booked before any new drop is read, so droppable_cash below
    // works from the current ledger. The queue is emptied even when there is no ledger to book
    // into.
    for (const game::pickups::CashMove& move : std::exchange(pickups->cash_moves, {}))
        if (book)
            pawns::move_cash(*book, move.link, static_cast<double>(move.amount));
    carried::CarriedWeapons* record = carried ? &**carried : nullptr;
    move_weapons(*pickups, book, catalogue ? &**catalogue : nullptr, record);
    for (const std::uint64_t peer : std::exchange(pickups->ammo_taken, {}))
        if (carried)
            ++(*carried)->ammo_pickups[peer];
    // Tested only now because the bookkeeping above does not depend on a link.
    if (!net)
        return;
    // Lives for one batch only; drop_carried adds to it as it accepts weapons.
    std::vector<std::pair<std::uint64_t, std::string>> dropping;
    for (auto& [peer, drop] : from_players<game::pickups::DropRequest>(**net, *travel, players, "drop_request",
                                                                       lines.bypass_change_detection())) {
        // Worked out before the drop is moved into the queue on the next line. A false result does
        // not discard the request: it is queued with the flag for the pickup code to judge.
        const bool held = drop_carried(drop, peer, record, dropping);
        pickups->incoming_drops.push_back({peer, std::move(drop), droppable_cash(pawns, book, peer), held});
    }
}

// The connected remote client links, each with its player's peer id if any.
struct Recipient {
    links::LinkTarget link;
    std::optional<std::uint64_t> player;
};

std::vector<Recipient> recipients(const links::ClientLinks& links, const links::PlayerLinks& players)
{
    std::vector<Recipient> out;
    for (const links::LinkTarget& target : links::remote_clients(links)) {
        // A link whose client has no player yet stays in the list with an empty player, so it
        // still receives the notices that go to everyone.
        Recipient recipient{target, std::nullopt};
        for (auto [player, slot] : players)
            if (slot.link == target.link)
                recipient.player = player.peer;
        out.push_back(recipient);
    }
    return out;
}

// The pointer refers into the given vector and is valid only while that vector is unchanged. Links
// without a player never match, and null means the peer has no connected link.
const Recipient* recipient_of(const std::vector<Recipient>& all, std::uint64_t peer)
{
    for (const Recipient& recipient : all)
        if (recipient.player == peer)
            return &recipient;
    return nullptr;
}

template <class M>
bool send_to(const protocol::NetLink* net, const NetTravel& travel, std::uint64_t link_peer, const M& message)
{
    // False when there is no link or no open end, or when the send itself reports failure; the
    // callers log that as sent=false.
    return net && net->end && protocol::send(*net->end, link_peer, stamp_message(travel, message));
}

void send_taken(const protocol::NetLink* net, const NetTravel& travel, const std::vector<Recipient>& all,
                const queued::Taken& taken)
{
    std::vector<std::string> to;
    for (const Recipient& recipient : all) {
        // An empty taker means the host's own player. Without the first test it would equal the
        // empty player of a link that has none, and that client would be told the pickup was its
        // own.
        const bool yours = taken.taker && recipient.player == taken.taker;
        send_to(net, travel, recipient.link.peer,
                game::pickups::PickupNotice{notice::Taken{taken.id, taken.class_path, taken.position, taken.item, yours}});
        // One entry for each link, such as 7:true for the taker and ?:false for a link without a
        // player.
        to.push_back(fmt::format("{}:{}", recipient.player ? std::to_string(*recipient.player) : std::string("?"),
                                 yours));
    }
    havenrun::write_event("net_pickup_notice_sent",
                          fmt::format("id={} class={} travel={} taker={} to=[{}]", taken.id,
                                      havenrun::field_value(taken.class_path), travel.loaded,
                                      taken.taker ? std::to_string(*taken.taker) : std::string("host"),
                                      fmt::join(to, " ")));
}

void send_notices(core::ResMut<PickupNet> pickups, std::optional<core::Res<protocol::NetLink>> net,
                  core::Res<NetTravel> travel, links::PlayerLinks players, links::ClientLinks links,
                  core::ResMut<server::PeerLines> lines)
{
    // Taken out of the queue whether or not there is a link, so notices that cannot be delivered
    // are not kept for later.
    const std::vector<game::pickups::QueuedNotice> notices = std::exchange(pickups->notices, {});
    if (notices.empty())
        return;
    const protocol::NetLink* end = net ? &**net : nullptr;
    // Built once for the batch; the pointers from recipient_of below refer into it.
    const std::vector<Recipient> all = recipients(links, players);
    for (const game::pickups::QueuedNotice& queued_notice : notices) {
        if (const auto* taken = std::get_if<queued::Taken>(&queued_notice)) {
            send_taken(end, *travel, all, *taken);
        } else if (const auto* denied = std::get_if<queued::Denied>(&queued_notice)) {
            const Recipient* to = recipient_of(all, denied->peer);
            // A peer that has left has no recipient, so nothing is sent and the log line shows
            // sent=false.
            const bool sent = to && send_to(end, *travel, to->link.peer,
                                            game::pickups::PickupNotice{notice::Denied{denied->id, denied->reason}});
            // Limits only the logging for this peer; the notice has already been sent by then.
            if (server::take_peer_line(lines.bypass_change_detection(), denied->peer))
                havenrun::write_event("net_pickup_denied_sent", fmt::format("peer={} id={} reason={} sent={}",
                                                                            denied->peer, denied->id, denied->reason,
                                                                            sent));
        } else {
            // Relies on the queue holding just three kinds of notice. A fourth would reach this
            // branch and make std::get throw, so it needs a branch of its own above.
            const auto& answer = std::get<queued::DropAnswer>(queued_notice);
            const Recipient* to = recipient_of(all, answer.peer);
            const bool sent =
                to && send_to(end, *travel, to->link.peer,
                              game::pickups::PickupNotice{notice::DropAnswer{answer.token, answer.id, answer.reason}});
            if (server::take_peer_line(lines.bypass_change_detection(), answer.peer))
                havenrun::write_event("net_drop_answer_sent",
                                      fmt::format("peer={} token={} id={} reason={} sent={}", answer.peer,
                                                  answer.token,
                                                  answer.id ? std::to_string(*answer.id) : std::string("none"),
                                                  answer.reason, sent));
        }
    }
}

void send_states(core::Res<core::Time<core::Real>> real, std::optional<core::Res<game::pickups::Pickups>> shown,
                 core::Res<NetTravel> travel, std::optional<core::Res<protocol::NetLink>> net, links::ClientLinks links,
                 core::Local<LastSentPickups> last)
{
    // Stays empty when there is no Pickups resource, and an empty list is sent like any other,
    // which clears what the clients show.
    std::vector<game::pickups::ShownPickup> list;
    if (shown)
        for (const auto& [id, pickup] : (*shown)->shown)
            list.push_back(pickup);
    const std::vector<links::LinkTarget> clients = links::remote_clients(links);
    const double now = real->elapsed_seconds();
    if (!states_due(*last, list, clients.size(), now)) {
        // The count is kept even when nothing is sent. If one of three clients leaves, 2 is
        // stored, and the next to join makes 3 and gets the list at once; with 3 still stored it
        // would wait for the repeat.
        last->clients = clients.size();
        return;
    }
    // Takes a copy of the list, which is still needed for the comparison, the log and the record
    // of what was sent.
    const game::pickups::PickupStates states{travel->loaded, list};
    if (net && (*net)->end)
        for (const links::LinkTarget& client : clients)
            protocol::send(*(*net)->end, client.peer, states);
    // Repeats and sends for a new client are not logged, only changes. The comparison must precede
    // the assignment below, which moves the list away.
    if (list != last->states)
        havenrun::write_event("net_pickups_sent", fmt::format("clients={} shown={} travel={} [{}]", clients.size(),
                                                              list.size(), travel->loaded, shown_items(list)));
    *last = LastSentPickups{std::move(list), now, clients.size()};
}

} // namespace

bool states_due(const LastSentPickups& last, const std::vector<game::pickups::ShownPickup>& list, std::size_t clients,
                double now)
{
    // The repeat falls due at exactly two seconds: after a send at 10.0 it is not due at 11.9 but
    // is at 12.0. A client count that falls does not trigger a send.
    return list != last.states || clients > last.clients || !(now - last.sent_at < STATES_REPEAT);
}

std::string shown_items(const std::vector<game::pickups::ShownPickup>& list)
{
    std::vector<std::string> items;
    for (const game::pickups::ShownPickup& pickup : list) {
        const std::size_t dot = pickup.class_path.rfind('.');
        // A pickup 12 of class Pkg.Sub.Medkit is listed by the name Medkit; a path without a dot
        // is used whole.
        const std::string name = dot == std::string::npos ? pickup.class_path : pickup.class_path.substr(dot + 1);
        items.push_back(fmt::format("{}:{}", pickup.id, havenrun::field_value(name)));
    }
    return fmt::format("{}", fmt::join(items, " "));
}

void build(core::App& app, const NetMode& mode)
{
    // With networking off not even the PickupNet resource is created, so code that uses it has to
    // cope with its absence.
    if (mode.role == NetMode::Role::Off)
        return;
    app.init_resource<PickupNet>();
    if (mode.is_host()) {
        // Placed between the two sets so that requests which arrived are queued before the Answer
        // set runs in the same update.
        app.add_systems(core::Update,
                        core::systems(receive_requests).after(PickupSet::Touch).before(PickupSet::Answer));
        app.add_systems(core::Update, core::systems(receive_drops).before(PickupSet::Rules));
        // After the Answer set, so its results go out in the same update; the chain sends the
        // notices ahead of the list.
        app.add_systems(core::Update, core::chain(send_notices, send_states).after(PickupSet::Answer));
        return;
    }
    // The client reads what the host sent before its own rules run, and sends afterwards, so
    // requests queued up to the Answer set leave in the same update.
    app.add_systems(core::Update, core::systems(receive_states, receive_notices).before(PickupSet::Rules));
    app.add_systems(core::Update, core::systems(send_requests, send_drops).after(PickupSet::Answer));
}

} // namespace net::pickups
