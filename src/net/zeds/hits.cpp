// A client's hits on its puppets go to the host, which applies them to its
// own zeds with the one damage step; the host credits a client's kill back to
// the client, which counts it and takes its money.
#include "net/zeds/systems.hpp"

#include "game/difficulty.hpp"
#include "main/event_log.hpp"
#include "net/protocol/debug_text.hpp"
#include "net/protocol/stamp.hpp"
#include "weapons/projectile.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace net::zeds {
namespace {

using ::zeds::zed::TargetRef;
using ::zeds::zed::Zed;
using ::zeds::zed::ZedState;

constexpr std::uint8_t PERK_CODES = 7;
constexpr std::uint8_t FIRE_CODES = 6;
constexpr std::uint8_t TOP_PERK_LEVEL = 6;

std::optional<std::uint64_t> sender_of(const protocol::NetLink& net, const PlayerLinks& players, std::uint64_t peer)
{
    const auto link = net.links.find(peer);
    if (link == net.links.end())
        return std::nullopt;
    for (auto [player, slot] : players)
        if (slot.link == link->second)
            return player.peer;
    return std::nullopt;
}

Zed* zed_with_id(core::Query<Zed&>& zeds, std::uint32_t id)
{
    for (Zed& zed : zeds)
        if (static_cast<std::uint32_t>(zed.id) == id)
            return &zed;
    return nullptr;
}

weapons::projectile::ZedHit damage_step_hit(const protocol::NetHit& hit,
                                            const std::optional<game::combat::DamageType>& type)
{
    weapons::projectile::ZedHit out;
    out.scale_override = hit.damage_scale;
    out.damage_type = type ? type->info() : nullptr;
    out.point = hit.hit_location;
    out.origin = hit.instigator;
    out.perk = hit.perk.value_or(255);
    out.perk_level = hit.perk_level;
    out.melee = hit.hit_flag ? 1 : 0;
    out.burn = hit.fire.value_or(weapons::projectile::NO_FIRE);
    return out;
}

// The peer's damage type as one of ours; a stranger once per link in the log.
std::optional<game::combat::DamageType> hit_damage_type(const protocol::NetHit& hit, std::uint64_t peer,
                                                        std::vector<std::uint64_t>& told)
{
    if (!hit.dam)
        return std::nullopt;
    std::optional<game::combat::DamageType> type = install_damage_type(*hit.dam);
    if (!type && std::ranges::find(told, peer) == told.end()) {
        told.push_back(peer);
        havenrun::write_event("net_damage_type_unknown",
                              fmt::format("peer={} zed={} weapon={} dam={}", peer, hit.zed_id,
                                          havenrun::field_value(hit.weapon), protocol::debug_text(*hit.dam)));
    }
    return type;
}

void apply_hit(Zed& zed, const protocol::NetHit& sent, std::uint64_t peer, std::uint32_t& kills,
               std::vector<std::uint64_t>& told)
{
    const protocol::NetHit hit = clamp_hit_codes(sent);
    const std::optional<game::combat::DamageType> type = hit_damage_type(hit, peer, told);
    zed.last_hit = ::zeds::zed::LastHit{hit.hit_location, hit.zed_vector};
    zed.pending_attacker = TargetRef::remote(peer);
    const float before = zed.health;
    weapons::projectile::damage_zed(zed, hit.damage, hit.headshot, hit.head_mult, hit.weapon, hit.distance,
                                    damage_step_hit(hit, type), kills);
    havenrun::write_event("net_zed_hit_applied",
                          fmt::format("peer={} zed={} weapon={} damage={:.1f} headshot={} health={:.1f}->{:.1f} "
                                      "killed={} decapitated={}",
                                      peer, hit.zed_id, havenrun::field_value(hit.weapon), hit.damage, hit.headshot,
                                      before, std::max(zed.health, 0.0f), zed.is_dead(), zed.decapitated));
}

void receive_hit(const protocol::NetHit& hit, std::uint64_t peer, core::Query<Zed&>& zeds, std::uint32_t& kills,
                 std::vector<std::uint64_t>& told)
{
    Zed* zed = zed_with_id(zeds, hit.zed_id);
    if (!zed) {
        havenrun::write_event("net_zed_hit_dropped",
                              fmt::format("peer={} zed={} reason=no_such_zed", peer, hit.zed_id));
        return;
    }
    if (!(zed->health > 0.0f)) {
        havenrun::write_event("net_zed_hit_dropped", fmt::format("peer={} zed={} reason=already_dead weapon={}", peer,
                                                                 hit.zed_id, havenrun::field_value(hit.weapon)));
        return;
    }
    // Damage below zero would heal the zed.
    if (hit.damage < 0.0f) {
        havenrun::write_event("net_zed_hit_dropped", fmt::format("peer={} zed={} reason=bad_damage weapon={}", peer,
                                                                 hit.zed_id, havenrun::field_value(hit.weapon)));
        return;
    }
    apply_hit(*zed, hit, peer, kills, told);
}

} // namespace

std::optional<core::Entity> player_link(const PlayerLinks& players, std::uint64_t peer)
{
    for (auto [player, slot] : players)
        if (player.peer == peer)
            return slot.link;
    return std::nullopt;
}

bool one_connection(const HostConnection& connection)
{
    std::size_t up = 0;
    for (const protocol::LinkState& state : connection)
        up += state.connected() ? 1 : 0;
    return up == 1;
}

protocol::NetHit net_hit(const ::zeds::zed::OutgoingHit& hit)
{
    protocol::NetHit out;
    out.zed_id = hit.zed;
    out.damage = hit.damage;
    out.headshot = hit.headshot;
    out.head_mult = hit.headshot_mult;
    out.weapon = hit.source;
    out.distance = hit.distance;
    out.hit_location = hit.point;
    out.instigator = hit.origin;
    out.zed_vector = hit.momentum;
    out.hit_flag = hit.melee != 0;
    out.damage_scale = hit.scale_override;
    out.fire = hit.burn;
    if (hit.damage_type)
        out.dam = protocol::DamageTypeNames{hit.damage_type->classes(), hit.damage_type->melee()};
    out.perk = hit.perk;
    out.perk_level = hit.perk_level;
    return out;
}

std::optional<game::combat::DamageType> install_damage_type(const protocol::DamageTypeNames& names)
{
    return game::combat::DamageType::known(names.classes, names.melee);
}

protocol::NetHit clamp_hit_codes(protocol::NetHit hit)
{
    if (hit.perk && *hit.perk >= PERK_CODES)
        hit.perk.reset();
    if (hit.fire && *hit.fire >= FIRE_CODES)
        hit.fire.reset();
    hit.perk_level = std::min(hit.perk_level, TOP_PERK_LEVEL);
    return hit;
}

std::uint32_t credit_amount(float scoring_value, std::uint8_t game_length)
{
    return game::difficulty::kill_reward(scoring_value, game_length);
}

void send_hits(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel, HostConnection connection,
               core::Query<Zed&> zeds)
{
    if (!net || !(*net)->end || !one_connection(connection))
        return;
    for (Zed& zed : zeds) {
        if (zed.outgoing_hits.empty())
            continue;
        const std::vector<::zeds::zed::OutgoingHit> hits = std::exchange(zed.outgoing_hits, {});
        for (const ::zeds::zed::OutgoingHit& recorded : hits) {
            const protocol::NetHit hit = net_hit(recorded);
            havenrun::write_event("net_zed_hit_sent",
                                  fmt::format("zed={} weapon={} damage={:.1f} headshot={} puppet_health_now={:.1f}",
                                              hit.zed_id, havenrun::field_value(hit.weapon), hit.damage, hit.headshot,
                                              std::max(zed.health, 0.0f)));
            protocol::send(*(*net)->end, link::HOST_PEER, stamp_message(*travel, hit));
        }
    }
}

void receive_hits(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel, PlayerLinks players,
                  core::Query<Zed&> zeds, std::optional<core::ResMut<game::combat::KillCount>> kills,
                  core::Local<std::vector<std::uint64_t>> told_unknown)
{
    if (!net)
        return;
    std::uint32_t spare_kills = 0;
    std::uint32_t& kill_count = kills ? (*kills)->kills : spare_kills;
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<protocol::Stamped<protocol::NetHit>> stamped =
            protocol::read<protocol::Stamped<protocol::NetHit>>(event);
        if (!stamped)
            continue;
        const std::optional<std::uint64_t> peer = sender_of(**net, players, event.peer);
        if (!peer)
            continue;
        const std::optional<protocol::NetHit> hit =
            drop_other_map_message(*travel, std::move(*stamped), "zed_hit", link::Side::Host);
        if (hit)
            receive_hit(*hit, *peer, zeds, kill_count, *told_unknown);
    }
}

void credit_kills(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel, PlayerLinks players,
                  ClientLinks links, core::Query<Zed&> zeds)
{
    for (Zed& zed : zeds) {
        if (zed.last_attacker.tag != TargetRef::Tag::Remote || zed.state != ZedState::Dead || !zed.killed ||
            zed.kill_credited)
            continue;
        zed.kill_credited = true;
        const std::uint64_t peer = zed.last_attacker.player;
        bool sent = false;
        const std::optional<core::Entity> link = player_link(players, peer);
        if (link && net && (*net)->end)
            for (const LinkTarget& client : remote_clients(links))
                if (client.link == *link) {
                    const protocol::KillCredit credit{static_cast<std::uint32_t>(zed.id), zed.scoring_value,
                                                      zed.killed_by_headshot};
                    sent = protocol::send(*(*net)->end, client.peer, stamp_message(*travel, credit));
                }
        havenrun::write_event("net_kill_credit", fmt::format("peer={} zed={} scoring_value={} sent={}", peer, zed.id,
                                                             zed.scoring_value, sent));
    }
}

void receive_kill_credits(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                          std::optional<core::Res<game::waves::GameOptions>> options,
                          std::optional<core::ResMut<game::combat::KillCount>> kills,
                          std::optional<core::ResMut<game::dosh::Dosh>> dosh)
{
    if (!net)
        return;
    const std::uint8_t length = options ? (*options)->length : game::waves::GameOptions{}.length;
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<protocol::Stamped<protocol::KillCredit>> stamped =
            protocol::read<protocol::Stamped<protocol::KillCredit>>(event);
        if (!stamped)
            continue;
        const std::optional<protocol::KillCredit> credit =
            drop_other_map_message(*travel, std::move(*stamped), "kill_credit", link::Side::Client);
        if (!credit)
            continue;
        std::uint32_t count = 0;
        if (kills)
            count = (*kills)->kills += 1;
        const float amount = static_cast<float>(credit_amount(credit->amount, length));
        game::dosh::Dosh money = dosh ? **dosh : game::dosh::Dosh{};
        money.total += amount;
        money.team += amount;
        if (dosh)
            **dosh = money;
        havenrun::write_event("dosh",
                              fmt::format("reason=kill_credit zed={} amount={:.0f} total={:.0f} team={:.0f} "
                                          "kills={} headshot={}",
                                          credit->zed_id, amount, money.total, money.team, count, credit->headshot));
    }
}

} // namespace net::zeds
