// The host's record of the weapons its peers may use and their limits.
#include "net/carried.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "game/buy_menu.hpp"
#include "game/buy_menu/prices.hpp"
#include "base/event_log.hpp"
#include "net/pawns.hpp"
#include "net/protocol/replicated.hpp"
#include "net/server/peer_log.hpp"
#include "net/server/server.hpp"
#include "pkg_assets/text_read.hpp"
#include "weapons/weapon/inventory.hpp"
#include "weapons/weapon/mod.hpp"
#include "weapons/weapon/perk.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace net::carried {
namespace {

using weapons::weapon::WeaponLimits;

// The longest class path a pawn record may name and be read, and how many a
// peer may count as carried: more than any inventory holds.
constexpr std::size_t CLASS_PATH_LIMIT = 128;
constexpr std::size_t CLASSES_PER_PEER = 32;

bool listed(const std::vector<std::string>& paths, const std::string& path)
{
    return std::ranges::find(paths, path) != paths.end();
}

bool listed_for(const std::map<std::uint64_t, std::vector<std::string>>& by_peer, std::uint64_t peer,
                const std::string& path)
{
    const auto found = by_peer.find(peer);
    return found != by_peer.end() && listed(found->second, path);
}

// How the host can account for a class the peer names: the host gave it (or
// every player starts with it), or the trader sells it at this least price.
struct Source {
    std::optional<float> price; // none: given
};

std::optional<Source> source_of(const CarriedWeapons& carried, std::uint64_t peer, const std::string& path,
                                const Trader& trader)
{
    if (listed(base_loadout(), path) || listed_for(carried.given, peer, path))
        return Source{};
    if (const game::buy_menu::ShopItem* item =
            trader.catalogue ? game::buy_menu::catalogue_item(*trader.catalogue, path) : nullptr)
        return Source{game::buy_menu::lowest_price(*item)};
    return std::nullopt;
}

// Reads the limits of a class the first time one is asked for; the class
// index is built on the first read.
void read_limits(CarriedWeapons& carried, const weapons::weapon::WeaponAssets& assets, std::vector<std::string>& tried,
                 const std::string& path)
{
    if (!assets.packages || listed(tried, path))
        return;
    tried.push_back(path);
    if (!carried.classes)
        carried.classes = std::make_shared<const pkg_assets::class_defaults::ClassIndex>(
            pkg_assets::class_defaults::build_class_index(*assets.packages));
    auto read = weapons::weapon::read_weapon_limits(*assets.packages, *carried.classes, path);
    if (read) {
        carried.limits[path] = std::move(*read);
        return;
    }
    carried.limits.try_emplace(path);
    havenrun::write_event("net_weapon_limits_unread", fmt::format("class={} error={}",
                                                                  havenrun::peer_field_value(path),
                                                                  havenrun::field_value(read.error())));
}

// The start weapons of the perk and level the host has for the player: its
// pawns get them whenever they start.
void note_start_weapons(CarriedWeapons& carried, const NetPlayer& player)
{
    if (!player.perk)
        return;
    for (const auto& weapon : weapons::weapon::inventory::perk_start_weapons(*player.perk, player.level, 1.0f).weapons)
        note_given(carried, player.peer, weapon.class_path);
}

// What the system remembers between frames: the classes it tried to read, the
// update of each peer's record it judged last and the perk and level whose
// start weapons it noted.
struct Judged {
    std::vector<std::string> tried;
    std::map<std::uint64_t, std::uint32_t> seq;
    std::map<std::uint64_t, std::pair<std::uint8_t, std::uint8_t>> perks;
};

// Judges the class the peer's record names, once per update.
void judge_record(CarriedWeapons& carried, const protocol::NetPawn& record, const Trader& trader,
                  const weapons::weapon::WeaponAssets* assets, server::PeerLines& lines, Judged& judged)
{
    if (!record.pawn.weapon)
        return;
    const auto [last, fresh] = judged.seq.try_emplace(record.peer, record.pawn.seq);
    if (!fresh && last->second == record.pawn.seq)
        return;
    last->second = record.pawn.seq;
    const std::string path = pkg_assets::text::ascii_lower(*record.pawn.weapon);
    if (path.size() <= CLASS_PATH_LIMIT && !listed_for(carried.seen, record.peer, path) && assets &&
        source_of(carried, record.peer, path, trader))
        read_limits(carried, *assets, judged.tried, path);
    if (const auto reason = account_weapon(carried, record.peer, *record.pawn.weapon, trader))
        server::refuse(lines, record.peer, "net_pawn_weapon_refused", *reason,
                       fmt::format("class={} seq={}", havenrun::peer_field_value(*record.pawn.weapon),
                                   record.pawn.seq));
}

void account_pawn_weapons(core::Query<const NetPlayer&, const server::PlayerSlot&> players,
                          core::Query<const protocol::NetPawn&> records,
                          std::optional<core::NonSend<weapons::weapon::WeaponAssets>> assets,
                          std::optional<core::Res<game::buy_menu::ShopCatalogue>> catalogue,
                          std::optional<core::ResMut<pawns::PawnLedger>> ledger, core::ResMut<CarriedWeapons> carried_res,
                          core::ResMut<server::PeerLines> lines, core::Local<Judged> judged)
{
    CarriedWeapons& carried = carried_res.bypass_change_detection();
    const weapons::weapon::WeaponAssets* install = assets ? &**assets : nullptr;
    if (install)
        for (const std::string& path : base_loadout())
            read_limits(carried, *install, judged->tried, path);
    const Trader trader{catalogue ? &**catalogue : nullptr, ledger ? &ledger->bypass_change_detection() : nullptr};
    // The host's own pawn is the host's word.
    for (auto [player, slot] : players) {
        if (slot.host)
            continue;
        // Before its pawn starts a player's perk is only a lobby choice: the
        // pawn's start brings the start weapons of the perk it has then.
        if (player.perk && slot.pawn) {
            const std::pair<std::uint8_t, std::uint8_t> perk{*player.perk, player.level};
            const auto [noted, first] = judged->perks.try_emplace(player.peer, perk);
            if (first || noted->second != perk) {
                noted->second = perk;
                note_start_weapons(carried, player);
            }
        }
        if (const protocol::NetPawn* record = slot.pawn ? records.get(*slot.pawn) : nullptr)
            judge_record(carried, *record, trader, install, lines.bypass_change_detection(), *judged);
    }
}

} // namespace

const std::vector<std::string>& base_loadout()
{
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        for (const std::string_view path : weapons::weapon::inventory::BASE_LOADOUT)
            out.push_back(pkg_assets::text::ascii_lower(path));
        return out;
    }();
    return paths;
}

void note_given(CarriedWeapons& carried, std::uint64_t peer, std::string_view class_path)
{
    std::vector<std::string>& given = carried.given[peer];
    const auto give = [&](std::string path) {
        if (!listed(given, path))
            given.push_back(std::move(path));
    };
    const std::string path = pkg_assets::text::ascii_lower(class_path);
    const bool had = listed(base_loadout(), path) || listed_for(carried.seen, peer, path);
    std::erase(carried.left[peer], path);
    give(path);
    for (const weapons::weapon::perk::DualPair& pair : weapons::weapon::perk::dual_pairs())
        if (had && pkg_assets::text::ascii_lower(pair.single.single_class) == path)
            give(pkg_assets::text::ascii_lower(pair.dual_class));
}

bool carries(const CarriedWeapons& carried, std::uint64_t peer, std::string_view class_path)
{
    const std::string path = pkg_assets::text::ascii_lower(class_path);
    if (listed_for(carried.left, peer, path))
        return false;
    return listed(base_loadout(), path) || listed_for(carried.seen, peer, path) ||
           listed_for(carried.given, peer, path);
}

void note_dropped(CarriedWeapons& carried, std::uint64_t peer, std::string_view class_path)
{
    std::vector<std::string>& left = carried.left[peer];
    if (std::string path = pkg_assets::text::ascii_lower(class_path); !listed(left, path))
        left.push_back(std::move(path));
}

std::optional<std::string_view> account_weapon(CarriedWeapons& carried, std::uint64_t peer,
                                               std::string_view class_path, const Trader& trader)
{
    if (class_path.empty() || class_path.size() > CLASS_PATH_LIMIT)
        return "not_sold";
    std::string path = pkg_assets::text::ascii_lower(class_path);
    std::vector<std::string>& seen = carried.seen[peer];
    if (listed(seen, path) || listed(base_loadout(), path))
        return std::nullopt;
    const std::optional<Source> source = source_of(carried, peer, path, trader);
    if (!source)
        return "not_sold";
    const auto limits = carried.limits.find(path);
    if (limits == carried.limits.end() || !limits->second)
        return "unreadable";
    if (seen.size() >= CLASSES_PER_PEER)
        return "too_many";
    if (source->price && !(trader.ledger && pawns::charge_purchase(*trader.ledger, peer, *source->price)))
        return "unaffordable";
    // A dual pistol comes apart into its single one at the trader.
    if (const auto single = weapons::weapon::perk::single_of_dual(path))
        note_given(carried, peer, single->single_class);
    seen.push_back(std::move(path));
    return std::nullopt;
}

std::vector<const WeaponLimits*> usable_weapons(const CarriedWeapons& carried, std::uint64_t peer)
{
    std::vector<std::string> paths = base_loadout();
    if (const auto seen = carried.seen.find(peer); seen != carried.seen.end())
        paths.insert(paths.end(), seen->second.begin(), seen->second.end());
    std::vector<const WeaponLimits*> out;
    for (const std::string& path : paths) {
        const auto found = carried.limits.find(path);
        if (found != carried.limits.end() && found->second &&
            std::ranges::find(out, &*found->second) == out.end())
            out.push_back(&*found->second);
    }
    return out;
}

const WeaponLimits* usable_weapon(const CarriedWeapons& carried, std::uint64_t peer, std::string_view item_name)
{
    for (const WeaponLimits* weapon : usable_weapons(carried, peer))
        if (pkg_assets::text::equals_ignoring_ascii_case(weapon->item_name, item_name))
            return weapon;
    return nullptr;
}

const WeaponLimits* usable_class(const CarriedWeapons& carried, std::uint64_t peer, std::string_view class_path)
{
    for (const WeaponLimits* weapon : usable_weapons(carried, peer))
        if (pkg_assets::text::equals_ignoring_ascii_case(weapon->class_path, class_path))
            return weapon;
    return nullptr;
}

void build(core::App& app, const NetMode& mode)
{
    if (!mode.is_host())
        return;
    app.init_resource<CarriedWeapons>();
    app.add_systems(core::Update, account_pawn_weapons);
}

} // namespace net::carried
