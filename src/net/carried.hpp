#pragma once
// What a host knows of the weapons each peer may use, so that it judges a
// peer's hits and heals by its own data: every player's base loadout, and
// each weapon the peer's pawn record (as the host holds it) named that the
// host can account for by its own state (a weapon it gave, or one the trader
// sells that the peer's money as the host's ledger has it could pay for),
// each with its limits read from the host's own install. A class the pawn
// names that the host cannot account for unlocks nothing.
#include "core/app.hpp"
#include "base/net_session.hpp"
#include "weapons/weapon/limits.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::buy_menu {
struct ShopCatalogue;
}

namespace net::pawns {
struct PawnLedger;
}

namespace net::carried {

struct CarriedWeapons {
    // By peer id: lower-case class paths counted as carried, in order accounted for.
    std::map<std::uint64_t, std::vector<std::string>> seen;
    // By peer id: lower-case class paths the host gave the peer (its perks'
    // start weapons, pickups' weapons), carried or not.
    std::map<std::uint64_t, std::vector<std::string>> given;
    // By peer id: lower-case class paths it dropped and was not given again
    // since. They still count for its hits, which may trail the drop.
    std::map<std::uint64_t, std::vector<std::string>> left;
    // By lower-case class path; none when the host's install cannot read it.
    std::map<std::string, std::optional<weapons::weapon::WeaponLimits>> limits;
    std::shared_ptr<const pkg_assets::class_defaults::ClassIndex> classes; // built once, on the first read
    // By peer id: the ammo pickups the host gave the peer in the game.
    std::map<std::uint64_t, std::uint32_t> ammo_pickups;
};

// The class paths of every player's base loadout, lower-cased (built once).
const std::vector<std::string>& base_loadout();

// The weapons the peer may use: the base loadout and what it was accounted
// for carrying, those the host could read.
std::vector<const weapons::weapon::WeaponLimits*> usable_weapons(const CarriedWeapons& carried, std::uint64_t peer);

// The usable weapon whose hits carry `item_name` (ASCII case ignored).
const weapons::weapon::WeaponLimits* usable_weapon(const CarriedWeapons& carried, std::uint64_t peer,
                                                   std::string_view item_name);

// The usable weapon of this class path (ASCII case ignored), the one a pawn record names.
const weapons::weapon::WeaponLimits* usable_class(const CarriedWeapons& carried, std::uint64_t peer,
                                                  std::string_view class_path);

// Notes a class the host gave the peer. A single pistol given to a peer that
// carries one makes the pair, so its dual is given too.
void note_given(CarriedWeapons& carried, std::uint64_t peer, std::string_view class_path);

// Whether the host's record has the peer carrying the class: the base
// loadout, a class it was accounted for or one it was given, and not
// dropped since (ASCII case ignored).
bool carries(const CarriedWeapons& carried, std::uint64_t peer, std::string_view class_path);

// A weapon the peer dropped is no longer carried until it is given again (a
// pair of dual pistols leaves its single one carried).
void note_dropped(CarriedWeapons& carried, std::uint64_t peer, std::string_view class_path);

// What the host's own state says of what a peer could buy: the trader's
// stock of the map (none off a wave map) and every client's ledger.
struct Trader {
    const game::buy_menu::ShopCatalogue* catalogue = nullptr;
    pawns::PawnLedger* ledger = nullptr;
};

// Judges a class the peer's pawn names. Nothing when it counts as carried:
// carried already, the base loadout, given, or sold by the trader and
// affordable by the ledger, which is then charged for it. Otherwise the
// reason it does not count: "not_sold" (neither given nor sold),
// "unaffordable", "unreadable" (the host cannot read its limits), "too_many"
// (more classes than any inventory holds).
std::optional<std::string_view> account_weapon(CarriedWeapons& carried, std::uint64_t peer,
                                               std::string_view class_path, const Trader& trader);

// Registers the host's tracker; nothing on a client or without networking.
void build(core::App& app, const NetMode& mode);

} // namespace net::carried
