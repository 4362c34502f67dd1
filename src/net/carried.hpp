#pragma once
// What a host knows of the weapons each peer may use, so that it judges a
// peer's hits and heals by its own data: every player's base loadout, and each
// weapon the peer's pawn record (as the host holds it) was seen carrying,
// each with its limits read from the host's own install.
#include "core/app.hpp"
#include "net/session.hpp"
#include "weapons/weapon/limits.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net::carried {

struct CarriedWeapons {
    std::map<std::uint64_t, std::vector<std::string>> seen; // by peer id: lower-case class paths, in order seen
    // By lower-case class path; none when the host's install cannot read it.
    std::map<std::string, std::optional<weapons::weapon::WeaponLimits>> limits;
    std::shared_ptr<const pkg_assets::class_defaults::ClassIndex> classes; // built once, on the first read
};

// The class paths of every player's base loadout, lower-cased.
std::vector<std::string> base_loadout();

// The weapons the peer may use: the base loadout and what it was seen
// carrying, those the host could read.
std::vector<const weapons::weapon::WeaponLimits*> usable_weapons(const CarriedWeapons& carried, std::uint64_t peer);

// The usable weapon whose hits carry `item_name` (ASCII case ignored).
const weapons::weapon::WeaponLimits* usable_weapon(const CarriedWeapons& carried, std::uint64_t peer,
                                                   std::string_view item_name);

// Notes a class the peer's pawn carries; true when it is new for the peer.
bool note_carried(CarriedWeapons& carried, std::uint64_t peer, std::string_view class_path);

// Registers the host's tracker; nothing on a client or without networking.
void build(core::App& app, const NetMode& mode);

} // namespace net::carried
