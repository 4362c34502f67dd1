/*
 * Gives each record a fields function that calls a visitor once per member, and keeps the tables
 * that visitors consult for list limits, enumeration names and record names. Encoder and decoder
 * follow the same function, so moving, adding or dropping a field changes both together, and the
 * two ends of a link need identical lists. Nothing in the bytes marks a field or names it: the
 * codec visitors drop the name, while DebugText prints it. The tables are filled by
 * specialisation, and a type without an entry keeps the empty default, which the visitors either
 * reject at compile time or show as no name.
 */
#pragma once
// The wire order of every record and message: one field list per type, which
// the encoder, the decoder, the finite-float check and the debug text all walk.
// A visitor `v` is called once per field, in wire order, with the field's name;
// `S` is the type, const or not.
#include "net/protocol/messages.hpp"

#include <array>
#include <concepts>
#include <string_view>
#include <cstddef>
#include <type_traits>

namespace net::protocol {

// Ignores const on S, so one list serves the Writer, which sees const records, and the Reader,
// which fills mutable ones. The match is otherwise exact: a derived or convertible type does not
// pick up the list.
template <class S, class T>
concept Is = std::same_as<std::remove_const_t<S>, T>;

// How many list elements a decoder reserves room for at most (about one
// mebibyte of decoded elements); a count is never trusted beyond it.
template <class T>
inline constexpr std::size_t reserve_limit = 0;
// A new list element type needs an entry here. Without one it keeps the default 0, and the
// static_assert in Reader's vector overload stops the build as soon as such a list is decoded.
template <> inline constexpr std::size_t reserve_limit<ZedEntry> = 21845;
template <> inline constexpr std::size_t reserve_limit<game::pickups::ShownPickup> = 7281;
template <> inline constexpr std::size_t reserve_limit<world::door::DoorNetState> = 87381;
template <> inline constexpr std::size_t reserve_limit<world::door::FiredEvent> = 32768;
// Three 4-byte floats make 12 bytes, and 1048576 / 12 gives 87381. The limit caps the reservation,
// not the length: a count of 100000 with at least that many input bytes left reserves 87381, and
// the vector grows by itself after that.
template <> inline constexpr std::size_t reserve_limit<glm::vec3> = 87381;
template <> inline constexpr std::size_t reserve_limit<std::string> = 43690;
template <> inline constexpr std::size_t reserve_limit<game::map_vote::MapVoteEntry> = 26214;
template <> inline constexpr std::size_t reserve_limit<game::map_vote::PlayerVote> = 32768;
// Writer spends a whole byte on each bool of a list, so this many elements also take one mebibyte
// of input.
template <> inline constexpr std::size_t reserve_limit<bool> = 1048576;
template <> inline constexpr std::size_t reserve_limit<std::uint8_t> = 1048576;
template <> inline constexpr std::size_t reserve_limit<std::uint32_t> = 262144;

// The variants of an enumeration that carries no fields, in wire order.
template <class E>
inline constexpr std::array<std::string_view, 0> variant_names{};
// The position of a name must equal the value of its enumerator, because the value is what Writer
// sends and DebugText uses it as the index here. Vomit is 1 in this enumeration but 2 in HurtType,
// so an index means nothing without its type.
template <>
inline constexpr std::array<std::string_view, 3> variant_names<game::combat::DamageKind>{"Plain", "Vomit", "Fire"};
template <>
inline constexpr std::array<std::string_view, 5> variant_names<game::combat::HurtType>{
    "ZombieMelee", "Slashing", "Vomit", "SirenScream", "Other"};
// An enumerator added without a name here would still be written, but it would lie outside the
// count that Reader decodes against, and the debug text would show it as a number.
template <>
inline constexpr std::array<std::string_view, 4> variant_names<game::map_vote::VoteEndReason>{
    "AllVoted", "Majority", "TimeUp", "NoVotesRandom"};
template <>
inline constexpr std::array<std::string_view, 4> variant_names<game::pickups::DropReason>{"Toss", "Throw", "Perk",
                                                                                          "Death"};
template <>
inline constexpr std::array<std::string_view, 4> variant_names<world::shootable::MapShotTarget::Kind>{
    "Door", "Mover", "Trigger", "Smashable"};
// Taken from the name table, so the bound that Reader passes to variant_index follows when a name
// is added. It is 0 for an enumeration without names.
template <class E>
inline constexpr auto variant_count = static_cast<std::uint32_t>(variant_names<E>.size());

// An enumeration joins the protocol by getting its names above. Until then the count is 0, this
// concept is false, and the enum overloads of Writer, Reader and DebugText do not accept it.
template <class E>
concept FieldlessEnum = std::is_enum_v<E> && (variant_count<E> > 0);

// The name a record or variant shows in debug text.
template <class T>
inline constexpr std::string_view record_name = "";
// One partial specialisation covers each Stamped<M>. The message still shows its own name, as the
// value of the msg field.
template <class M>
inline constexpr std::string_view record_name<Stamped<M>> = "Stamped";
// These names reach the debug text and not the wire, so they can differ from the C++ type, as
// Ballot does for PlayerVote, and changing one leaves the encoding as it is.
template <> inline constexpr std::string_view record_name<NetPlayer> = "NetPlayer";
template <> inline constexpr std::string_view record_name<NetGame> = "NetGame";
template <> inline constexpr std::string_view record_name<PawnUpdate> = "PawnUpdate";
template <> inline constexpr std::string_view record_name<NetPawn> = "NetPawn";
template <> inline constexpr std::string_view record_name<WaveShare> = "WaveShare";
template <> inline constexpr std::string_view record_name<NetWave> = "NetWave";
template <> inline constexpr std::string_view record_name<LobbyRequest> = "LobbyRequest";
template <> inline constexpr std::string_view record_name<ZedLayer> = "ZedLayer";
template <> inline constexpr std::string_view record_name<DamageTypeNames> = "DamageType";
template <> inline constexpr std::string_view record_name<ZedEntry> = "ZedEntry";
template <> inline constexpr std::string_view record_name<ZedSnapshot> = "ZedSnapshot";
template <> inline constexpr std::string_view record_name<NetHit> = "NetHit";
template <> inline constexpr std::string_view record_name<KillCredit> = "KillCredit";
template <> inline constexpr std::string_view record_name<player_event::Hurt> = "Hurt";
template <> inline constexpr std::string_view record_name<player_event::Push> = "Push";
template <> inline constexpr std::string_view record_name<player_event::Grab> = "Grab";
template <> inline constexpr std::string_view record_name<player_event::Healed> = "Healed";
template <> inline constexpr std::string_view record_name<projectile_fx::Bile> = "Bile";
template <> inline constexpr std::string_view record_name<projectile_fx::Fireball> = "Fireball";
template <> inline constexpr std::string_view record_name<PlayerStartMsg> = "PlayerStartMsg";
template <> inline constexpr std::string_view record_name<HealRequest> = "HealRequest";
template <> inline constexpr std::string_view record_name<world::door::DoorNetState> = "DoorState";
template <> inline constexpr std::string_view record_name<DoorStates> = "DoorStates";
template <> inline constexpr std::string_view record_name<world::door::FiredEvent> = "FiredEvent";
template <> inline constexpr std::string_view record_name<MapEventsMsg> = "MapEventsMsg";
template <> inline constexpr std::string_view record_name<MapEffectStates> = "MapEffectStates";
template <> inline constexpr std::string_view record_name<world::shootable::MapShotTarget> = "MapTarget";
template <> inline constexpr std::string_view record_name<world::door::UseRequest> = "Use";
template <> inline constexpr std::string_view record_name<world::door::UseMapTriggerRequest> = "UseMapTrigger";
template <> inline constexpr std::string_view record_name<world::door::WeldRequest> = "Weld";
template <> inline constexpr std::string_view record_name<world::door::ShootRequest> = "Shoot";
template <> inline constexpr std::string_view record_name<game::pickups::WeaponDrop> = "WeaponDrop";
template <> inline constexpr std::string_view record_name<game::pickups::item::Weapon> = "Weapon";
// Ammo has no field list below, and neither has End. An empty type counts as Described without one
// and adds no bytes of its own, so inside a variant the index is all that is sent for it.
template <> inline constexpr std::string_view record_name<game::pickups::item::Ammo> = "Ammo";
template <> inline constexpr std::string_view record_name<game::pickups::item::Armour> = "Armour";
template <> inline constexpr std::string_view record_name<game::pickups::item::Cash> = "Cash";
template <> inline constexpr std::string_view record_name<game::pickups::DropArc> = "DropArc";
template <> inline constexpr std::string_view record_name<game::pickups::ShownPickup> = "ShownPickup";
template <> inline constexpr std::string_view record_name<game::pickups::PickupStates> = "PickupStates";
template <> inline constexpr std::string_view record_name<game::pickups::PickupRequest> = "PickupRequest";
template <> inline constexpr std::string_view record_name<game::pickups::notice::Taken> = "Taken";
template <> inline constexpr std::string_view record_name<game::pickups::notice::Denied> = "Denied";
template <> inline constexpr std::string_view record_name<game::pickups::notice::DropAnswer> = "DropAnswer";
template <> inline constexpr std::string_view record_name<game::pickups::DropItem> = "DropRequest";
template <> inline constexpr std::string_view record_name<game::map_vote::MapVoteEntry> = "VoteMap";
template <> inline constexpr std::string_view record_name<game::map_vote::PlayerVote> = "Ballot";
template <> inline constexpr std::string_view record_name<MapVoteRequest> = "MapVoteRequest";
template <> inline constexpr std::string_view record_name<MapVoteState> = "MapVoteState";
template <> inline constexpr std::string_view record_name<ZedTimeRequest> = "ZedTimeRequest";
template <> inline constexpr std::string_view record_name<game::zed_time::command::Start> = "Start";
template <> inline constexpr std::string_view record_name<game::zed_time::command::SpeedUp> = "SpeedUp";
template <> inline constexpr std::string_view record_name<game::zed_time::command::End> = "End";

// ---- records

template <class V, Is<NetPlayer> S>
void fields(V& v, S& s)
{
    // The commas between the calls are comma operators, which run strictly left to right. That
    // makes the written order the byte order; passing the same expressions as function arguments
    // would not guarantee it.
    v("peer", s.peer), v("name", s.name), v("perk", s.perk), v("level", s.level), v("ready", s.ready),
        v("character", s.character);
}

// The return type of these functions has to stay void. The Described concept tests the call with
// an int as visitor, which does not instantiate the body; with a deduced return type the compiler
// would have to, and calling an int is a hard error.
template <class V, Is<NetGame> S>
void fields(V& v, S& s)
{
    v("map", s.map), v("travel", s.travel), v("mode", s.mode), v("length", s.length), v("difficulty", s.difficulty),
        v("match_started", s.match_started), v("match_over", s.match_over), v("lobby_timeout", s.lobby_timeout);
}

template <class V, Is<PawnUpdate> S>
void fields(V& v, S& s)
{
    v("seq", s.seq), v("send_t", s.send_t), v("active", s.active), v("loc", s.loc), v("speed", s.speed),
        v("on_ground", s.on_ground), v("yaw", s.yaw), v("pitch", s.pitch), v("weapon", s.weapon), v("flash", s.flash),
        v("weapon_flag", s.weapon_flag), v("fire_mode", s.fire_mode), v("reloads", s.reloads), v("hurts", s.hurts),
        v("hurt_source", s.hurt_source), v("dead", s.dead), v("kills", s.kills), v("dosh", s.dosh),
        v("deaths", s.deaths), v("health", s.health);
}

template <class V, Is<NetPawn> S>
void fields(V& v, S& s)
{
    // A nested record adds no tag or length, so the fields of pawn follow peer directly, and a
    // change to the nested list changes this message too.
    v("peer", s.peer), v("pawn", s.pawn);
}

template <class V, Is<WaveShare> S>
void fields(V& v, S& s)
{
    v("started", s.started), v("phase", s.phase), v("wave_num", s.wave_num), v("final_wave", s.final_wave),
        v("countdown", s.countdown), v("total_max_monsters", s.total_max_monsters), v("living", s.living),
        v("waves_ended", s.waves_ended), v("restarts", s.restarts), v("shop", s.shop), v("doors_open", s.doors_open);
}

template <class V, Is<NetWave> S>
void fields(V& v, S& s)
{
    // The wrapper costs nothing on the wire: the bytes are those of share alone. In the debug text
    // it shows as an outer NetWave.
    v("share", s.share);
}

// ---- messages

template <class V, class S>
    requires std::same_as<std::remove_const_t<S>, Stamped<decltype(std::declval<S&>().msg)>>
void fields(V& v, S& s)
{
    // The constraint recognises a Stamped<M> by rebuilding the type from its msg member. decltype
    // of a member access gives the declared type, without the const of the object, so const and
    // mutable messages both match, and a type with no msg member simply drops out of the overload
    // set.
    v("stamp", s.stamp), v("msg", s.msg);
}

template <class V, Is<LobbyRequest> S>
void fields(V& v, S& s)
{
    v("name", s.name), v("perk", s.perk), v("level", s.level), v("ready", s.ready), v("character", s.character),
        v("travel", s.travel);
}

template <class V, Is<DamageTypeNames> S>
void fields(V& v, S& s)
{
    // Writer sends a game::combat::DamageType as its classes and then its melee flag, the same
    // order as here, and Reader has no overload for DamageType itself. Changing the order in one
    // place means changing it in the other.
    v("classes", s.classes), v("melee", s.melee);
}

template <class V, Is<ZedLayer> S>
void fields(V& v, S& s)
{
    v("sequence", s.sequence), v("time", s.time), v("bone", s.bone);
}

template <class V, Is<ZedEntry> S>
void fields(V& v, S& s)
{
    v("id", s.id), v("kind", s.kind), v("pos", s.pos), v("yaw", s.yaw), v("state", s.state), v("anim", s.anim),
        v("anim_time", s.anim_time), v("layer", s.layer), v("health", s.health), v("head_health", s.head_health),
        v("flags", s.flags);
}

template <class V, Is<ZedSnapshot> S>
void fields(V& v, S& s)
{
    v("seq", s.seq), v("travel", s.travel), v("send_t", s.send_t), v("zeds", s.zeds);
}

template <class V, Is<NetHit> S>
void fields(V& v, S& s)
{
    // all_finite walks this list as well, so a float or vec3 member added here is checked without
    // further code, while one left out would be neither sent nor checked.
    v("zed_id", s.zed_id), v("damage", s.damage), v("headshot", s.headshot), v("head_mult", s.head_mult),
        v("weapon", s.weapon), v("distance", s.distance), v("hit_location", s.hit_location),
        v("instigator", s.instigator), v("zed_vector", s.zed_vector), v("hit_flag", s.hit_flag),
        v("damage_scale", s.damage_scale), v("fire", s.fire), v("dam", s.dam), v("perk", s.perk),
        v("perk_level", s.perk_level);
}

template <class V, Is<KillCredit> S>
void fields(V& v, S& s)
{
    v("zed_id", s.zed_id), v("amount", s.amount), v("headshot", s.headshot);
}

template <class V, Is<player_event::Hurt> S>
void fields(V& v, S& s)
{
    v("amount", s.amount), v("zed_id", s.zed_id), v("kind", s.kind), v("armor_stops", s.armor_stops),
        v("dam_type", s.dam_type), v("source", s.source), v("dam", s.dam);
}

template <class V, Is<player_event::Push> S>
void fields(V& v, S& s)
{
    v("momentum", s.momentum);
}

template <class V, Is<player_event::Grab> S>
void fields(V& v, S& s)
{
    v("seconds", s.seconds), v("zed_id", s.zed_id);
}

template <class V, Is<player_event::Healed> S>
void fields(V& v, S& s)
{
    // The amount comes first here but second in HealRequest. As names do not travel, the shared
    // field names do not make the two layouts compatible.
    v("amount", s.amount), v("healer", s.healer), v("source", s.source);
}

template <class V, Is<projectile_fx::Bile> S>
void fields(V& v, S& s)
{
    v("at", s.at), v("velocity", s.velocity), v("zed_id", s.zed_id);
}

template <class V, Is<projectile_fx::Fireball> S>
void fields(V& v, S& s)
{
    v("at", s.at), v("dir", s.dir), v("zed_id", s.zed_id), v("rocket", s.rocket);
}

template <class V, Is<PlayerStartMsg> S>
void fields(V& v, S& s)
{
    v("location", s.location), v("yaw", s.yaw), v("respawn", s.respawn), v("reason", s.reason);
}

template <class V, Is<HealRequest> S>
void fields(V& v, S& s)
{
    v("target", s.target), v("amount", s.amount), v("source", s.source);
}

// Described looks for fields with an int visitor, so argument-dependent lookup covers just the
// namespaces of the record. For world:: and game:: types the list is found because this header is
// included before the concept is defined; a list in net::protocol declared after it would go
// unseen and the type would not count as a Record.
template <class V, Is<world::door::DoorNetState> S>
void fields(V& v, S& s)
{
    // The quoted name is a label for the debug text and need not match the member: open_target is
    // shown as key.
    v("open", s.open), v("key", s.open_target), v("weld", s.weld), v("sealed", s.sealed), v("dead", s.dead);
}

template <class V, Is<DoorStates> S>
void fields(V& v, S& s)
{
    v("travel", s.travel), v("doors", s.doors);
}

template <class V, Is<world::door::FiredEvent> S>
void fields(V& v, S& s)
{
    v("name", s.name), v("trigger", s.trigger);
}

template <class V, Is<MapEventsMsg> S>
void fields(V& v, S& s)
{
    v("travel", s.travel), v("events", s.events);
}

template <class V, Is<MapEffectStates> S>
void fields(V& v, S& s)
{
    v("travel", s.travel), v("lights_on", s.lights_on), v("emitter_triggers", s.emitter_triggers), v("glass", s.glass),
        v("smashed", s.smashed);
}

// A shot's target: its kind as the variant index, then its position in the list of its kind.
template <class V, Is<world::shootable::MapShotTarget> S>
void fields(V& v, S& s)
{
    // For a Trigger at index 5 the kind goes out as 2, its place in variant_names, followed by the
    // 5; the debug text is MapTarget { kind: Trigger, index: 5 }.
    v("kind", s.kind), v("index", s.index);
}

template <class V, Is<world::door::UseRequest> S>
void fields(V& v, S& s)
{
    v("trigger", s.trigger), v("user", s.user);
}

template <class V, Is<world::door::UseMapTriggerRequest> S>
void fields(V& v, S& s)
{
    v("user", s.user);
}

template <class V, Is<world::door::WeldRequest> S>
void fields(V& v, S& s)
{
    v("door", s.door), v("damage", s.damage), v("unweld", s.unweld);
}

template <class V, Is<world::door::ShootRequest> S>
void fields(V& v, S& s)
{
    v("target", s.target), v("damage", s.damage), v("frag", s.frag);
}

template <class V, Is<game::pickups::WeaponDrop> S>
void fields(V& v, S& s)
{
    v("mag", s.mag), v("total", s.total), v("sell", s.sell), v("thrown", s.thrown), v("alt_ammo", s.alt_ammo);
}

template <class V, Is<game::pickups::item::Weapon> S>
void fields(V& v, S& s)
{
    v("inventory", s.inventory), v("weight", s.weight), v("drop", s.drop);
}

template <class V, Is<game::pickups::item::Armour> S>
void fields(V& v, S& s)
{
    v("amount", s.amount);
}

template <class V, Is<game::pickups::item::Cash> S>
void fields(V& v, S& s)
{
    // Cash and Armour have the same single-field list, so the fields alone do not tell them apart.
    // When a variant holds them, the index that Writer puts first does, which makes the order of
    // the alternatives part of the wire form.
    v("amount", s.amount);
}

template <class V, Is<game::pickups::DropArc> S>
void fields(V& v, S& s)
{
    v("points", s.points), v("lands", s.lands);
}

template <class V, Is<game::pickups::ShownPickup> S>
void fields(V& v, S& s)
{
    // class is a C++ keyword and cannot name a member, but as a label it can be any text.
    v("id", s.id), v("class", s.class_path), v("position", s.position), v("rotation", s.rotation), v("item", s.item),
        v("arc", s.arc), v("fading", s.fading);
}

template <class V, Is<game::pickups::PickupStates> S>
void fields(V& v, S& s)
{
    v("travel", s.travel), v("pickups", s.pickups);
}

template <class V, Is<game::pickups::PickupRequest> S>
void fields(V& v, S& s)
{
    v("id", s.id), v("class", s.class_path);
}

template <class V, Is<game::pickups::notice::Taken> S>
void fields(V& v, S& s)
{
    v("id", s.id), v("class", s.class_path), v("position", s.position), v("item", s.item), v("yours", s.yours);
}

template <class V, Is<game::pickups::notice::Denied> S>
void fields(V& v, S& s)
{
    v("id", s.id), v("reason", s.reason);
}

template <class V, Is<game::pickups::notice::DropAnswer> S>
void fields(V& v, S& s)
{
    v("token", s.token), v("id", s.id), v("reason", s.reason);
}

template <class V, Is<game::pickups::DropItem> S>
void fields(V& v, S& s)
{
    v("token", s.token), v("class", s.class_path), v("item", s.item), v("from", s.from), v("start", s.start),
        v("velocity", s.velocity), v("yaw", s.yaw), v("why", s.why);
}

template <class V, Is<game::map_vote::MapVoteEntry> S>
void fields(V& v, S& s)
{
    v("name", s.name), v("eligible", s.eligible), v("plays", s.plays), v("maps_ago", s.maps_ago), v("votes", s.votes);
}

template <class V, Is<game::map_vote::PlayerVote> S>
void fields(V& v, S& s)
{
    v("peer", s.peer), v("map", s.map);
}

template <class V, Is<MapVoteRequest> S>
void fields(V& v, S& s)
{
    // No peer id is part of the request. For client messages, from_players takes the id from the
    // player on the sending link, not from the message.
    v("map", s.map);
}

template <class V, Is<MapVoteState> S>
void fields(V& v, S& s)
{
    // MapVoteView has no field list here. The codec hands it to write_vote_view and
    // read_vote_view, and DebugText spells it out itself, so a new member of the view has to be
    // added in those places.
    v("travel", s.travel), v("vote", s.vote);
}

template <class V, Is<ZedTimeRequest> S>
void fields(V& v, S& s)
{
    v("chance", s.chance), v("duration", s.duration), v("reason", s.reason);
}

template <class V, Is<game::zed_time::command::Start> S>
void fields(V& v, S& s)
{
    // With left 1.5 and reason kill, the debug text starts with Start, the first call adds the
    // opening brace and left: 1.5, the second adds a comma and the quoted reason, and the record
    // overload closes the brace.
    v("left", s.left), v("reason", s.reason);
}

template <class V, Is<game::zed_time::command::SpeedUp> S>
void fields(V& v, S& s)
{
    v("left", s.left);
}

} // namespace net::protocol
