#pragma once
// The wire order of every record and message: one field list per type, which
// the encoder, the decoder and the finite-float check all walk. A visitor `v`
// is called once per field, in wire order; `S` is the type, const or not.
#include "net/protocol/messages.hpp"

#include <concepts>
#include <cstddef>
#include <type_traits>

namespace net::protocol {

template <class S, class T>
concept Is = std::same_as<std::remove_const_t<S>, T>;

// How many list elements a decoder reserves room for at most (about one
// mebibyte of decoded elements); a count is never trusted beyond it.
template <class T>
inline constexpr std::size_t reserve_limit = 0;
template <> inline constexpr std::size_t reserve_limit<ZedEntry> = 21845;
template <> inline constexpr std::size_t reserve_limit<game::pickups::ShownPickup> = 7281;
template <> inline constexpr std::size_t reserve_limit<world::door::DoorNetState> = 87381;
template <> inline constexpr std::size_t reserve_limit<world::door::FiredEvent> = 32768;
template <> inline constexpr std::size_t reserve_limit<glm::vec3> = 87381;
template <> inline constexpr std::size_t reserve_limit<std::string> = 43690;
template <> inline constexpr std::size_t reserve_limit<game::map_vote::MapVoteEntry> = 26214;
template <> inline constexpr std::size_t reserve_limit<game::map_vote::PlayerVote> = 32768;
template <> inline constexpr std::size_t reserve_limit<bool> = 1048576;
template <> inline constexpr std::size_t reserve_limit<std::uint8_t> = 1048576;
template <> inline constexpr std::size_t reserve_limit<std::uint32_t> = 262144;

// The number of variants of an enumeration that carries no fields.
template <class E>
inline constexpr std::uint32_t variant_count = 0;
template <> inline constexpr std::uint32_t variant_count<game::combat::DamageKind> = 3;
template <> inline constexpr std::uint32_t variant_count<game::combat::HurtType> = 5;
template <> inline constexpr std::uint32_t variant_count<game::map_vote::VoteEndReason> = 4;
template <> inline constexpr std::uint32_t variant_count<game::pickups::DropReason> = 4;
template <> inline constexpr std::uint32_t variant_count<world::shootable::MapShotTarget::Kind> = 4;

template <class E>
concept FieldlessEnum = std::is_enum_v<E> && (variant_count<E> > 0);

// ---- records

template <class V, Is<NetPlayer> S>
void fields(V& v, S& s)
{
    v(s.peer), v(s.name), v(s.perk), v(s.level), v(s.ready), v(s.character);
}

template <class V, Is<NetGame> S>
void fields(V& v, S& s)
{
    v(s.map), v(s.travel), v(s.mode), v(s.length), v(s.difficulty), v(s.match_started), v(s.match_over),
        v(s.lobby_timeout);
}

template <class V, Is<PawnUpdate> S>
void fields(V& v, S& s)
{
    v(s.seq), v(s.send_t), v(s.active), v(s.loc), v(s.speed), v(s.on_ground), v(s.yaw), v(s.pitch), v(s.weapon),
        v(s.flash), v(s.weapon_flag), v(s.fire_mode), v(s.reloads), v(s.hurts), v(s.hurt_source), v(s.dead),
        v(s.kills), v(s.dosh), v(s.deaths), v(s.health);
}

template <class V, Is<NetPawn> S>
void fields(V& v, S& s)
{
    v(s.peer), v(s.pawn);
}

template <class V, Is<WaveShare> S>
void fields(V& v, S& s)
{
    v(s.started), v(s.phase), v(s.wave_num), v(s.final_wave), v(s.countdown), v(s.total_max_monsters), v(s.living),
        v(s.waves_ended), v(s.restarts), v(s.shop), v(s.doors_open);
}

template <class V, Is<NetWave> S>
void fields(V& v, S& s)
{
    v(s.share);
}

// ---- messages

template <class V, class S>
    requires std::same_as<std::remove_const_t<S>, Stamped<decltype(std::declval<S&>().msg)>>
void fields(V& v, S& s)
{
    v(s.stamp), v(s.msg);
}

template <class V, Is<LobbyRequest> S>
void fields(V& v, S& s)
{
    v(s.name), v(s.perk), v(s.level), v(s.ready), v(s.character), v(s.travel);
}

template <class V, Is<ZedLayer> S>
void fields(V& v, S& s)
{
    v(s.sequence), v(s.time), v(s.bone);
}

template <class V, Is<ZedEntry> S>
void fields(V& v, S& s)
{
    v(s.id), v(s.kind), v(s.pos), v(s.yaw), v(s.state), v(s.anim), v(s.anim_time), v(s.layer), v(s.health),
        v(s.head_health), v(s.flags);
}

template <class V, Is<ZedSnapshot> S>
void fields(V& v, S& s)
{
    v(s.seq), v(s.travel), v(s.send_t), v(s.zeds);
}

template <class V, Is<NetHit> S>
void fields(V& v, S& s)
{
    v(s.zed_id), v(s.damage), v(s.headshot), v(s.head_mult), v(s.weapon), v(s.distance), v(s.hit_location),
        v(s.instigator), v(s.zed_vector), v(s.hit_flag), v(s.damage_scale), v(s.fire), v(s.dam), v(s.perk),
        v(s.perk_level);
}

template <class V, Is<KillCredit> S>
void fields(V& v, S& s)
{
    v(s.zed_id), v(s.amount), v(s.headshot);
}

template <class V, Is<player_event::Hurt> S>
void fields(V& v, S& s)
{
    v(s.amount), v(s.zed_id), v(s.kind), v(s.armor_stops), v(s.dam_type), v(s.source), v(s.dam);
}

template <class V, Is<player_event::Push> S>
void fields(V& v, S& s)
{
    v(s.momentum);
}

template <class V, Is<player_event::Grab> S>
void fields(V& v, S& s)
{
    v(s.seconds), v(s.zed_id);
}

template <class V, Is<player_event::Healed> S>
void fields(V& v, S& s)
{
    v(s.amount), v(s.healer), v(s.source);
}

template <class V, Is<projectile_fx::Bile> S>
void fields(V& v, S& s)
{
    v(s.at), v(s.velocity), v(s.zed_id);
}

template <class V, Is<projectile_fx::Fireball> S>
void fields(V& v, S& s)
{
    v(s.at), v(s.dir), v(s.zed_id), v(s.rocket);
}

template <class V, Is<PlayerStartMsg> S>
void fields(V& v, S& s)
{
    v(s.location), v(s.yaw), v(s.respawn), v(s.reason);
}

template <class V, Is<HealRequest> S>
void fields(V& v, S& s)
{
    v(s.target), v(s.amount), v(s.source);
}

template <class V, Is<world::door::DoorNetState> S>
void fields(V& v, S& s)
{
    v(s.open), v(s.open_target), v(s.weld), v(s.sealed), v(s.dead);
}

template <class V, Is<DoorStates> S>
void fields(V& v, S& s)
{
    v(s.travel), v(s.doors);
}

template <class V, Is<world::door::FiredEvent> S>
void fields(V& v, S& s)
{
    v(s.name), v(s.trigger);
}

template <class V, Is<MapEventsMsg> S>
void fields(V& v, S& s)
{
    v(s.travel), v(s.events);
}

template <class V, Is<MapEffectStates> S>
void fields(V& v, S& s)
{
    v(s.travel), v(s.lights_on), v(s.emitter_triggers), v(s.glass), v(s.smashed);
}

// A shot's target: its kind as the variant index, then its position in the list of its kind.
template <class V, Is<world::shootable::MapShotTarget> S>
void fields(V& v, S& s)
{
    v(s.kind), v(s.index);
}

template <class V, Is<world::door::UseRequest> S>
void fields(V& v, S& s)
{
    v(s.trigger), v(s.user);
}

template <class V, Is<world::door::UseMapTriggerRequest> S>
void fields(V& v, S& s)
{
    v(s.user);
}

template <class V, Is<world::door::WeldRequest> S>
void fields(V& v, S& s)
{
    v(s.door), v(s.damage), v(s.unweld);
}

template <class V, Is<world::door::ShootRequest> S>
void fields(V& v, S& s)
{
    v(s.target), v(s.damage), v(s.frag);
}

template <class V, Is<game::pickups::WeaponDrop> S>
void fields(V& v, S& s)
{
    v(s.mag), v(s.total), v(s.sell), v(s.thrown), v(s.alt_ammo);
}

template <class V, Is<game::pickups::item::Weapon> S>
void fields(V& v, S& s)
{
    v(s.inventory), v(s.weight), v(s.drop);
}

template <class V, Is<game::pickups::item::Armour> S>
void fields(V& v, S& s)
{
    v(s.amount);
}

template <class V, Is<game::pickups::item::Cash> S>
void fields(V& v, S& s)
{
    v(s.amount);
}

template <class V, Is<game::pickups::DropArc> S>
void fields(V& v, S& s)
{
    v(s.points), v(s.lands);
}

template <class V, Is<game::pickups::ShownPickup> S>
void fields(V& v, S& s)
{
    v(s.id), v(s.class_path), v(s.position), v(s.rotation), v(s.item), v(s.arc), v(s.fading);
}

template <class V, Is<game::pickups::PickupStates> S>
void fields(V& v, S& s)
{
    v(s.travel), v(s.pickups);
}

template <class V, Is<game::pickups::PickupRequest> S>
void fields(V& v, S& s)
{
    v(s.id), v(s.class_path);
}

template <class V, Is<game::pickups::notice::Taken> S>
void fields(V& v, S& s)
{
    v(s.id), v(s.class_path), v(s.position), v(s.item), v(s.yours);
}

template <class V, Is<game::pickups::notice::Denied> S>
void fields(V& v, S& s)
{
    v(s.id), v(s.reason);
}

template <class V, Is<game::pickups::notice::DropAnswer> S>
void fields(V& v, S& s)
{
    v(s.token), v(s.id), v(s.reason);
}

template <class V, Is<game::pickups::DropItem> S>
void fields(V& v, S& s)
{
    v(s.token), v(s.class_path), v(s.item), v(s.from), v(s.start), v(s.velocity), v(s.yaw), v(s.why);
}

template <class V, Is<game::map_vote::MapVoteEntry> S>
void fields(V& v, S& s)
{
    v(s.name), v(s.eligible), v(s.plays), v(s.maps_ago), v(s.votes);
}

template <class V, Is<game::map_vote::PlayerVote> S>
void fields(V& v, S& s)
{
    v(s.peer), v(s.map);
}

template <class V, Is<MapVoteRequest> S>
void fields(V& v, S& s)
{
    v(s.map);
}

template <class V, Is<MapVoteState> S>
void fields(V& v, S& s)
{
    v(s.travel), v(s.vote);
}

template <class V, Is<ZedTimeRequest> S>
void fields(V& v, S& s)
{
    v(s.chance), v(s.duration), v(s.reason);
}

template <class V, Is<game::zed_time::command::Start> S>
void fields(V& v, S& s)
{
    v(s.left), v(s.reason);
}

template <class V, Is<game::zed_time::command::SpeedUp> S>
void fields(V& v, S& s)
{
    v(s.left);
}

} // namespace net::protocol
