// The host's one count of each client's rounds, which its judgement of
// blasts on zeds and of medic grenades' cloud heals both spend from.
#include "net/rounds.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "game/buy_menu.hpp"
#include "game/buy_menu/prices.hpp"
#include "net/carried.hpp"
#include "net/links/links.hpp"
#include "net/pawns.hpp"
#include "net/protocol/messages.hpp"
#include "net/protocol/replicated.hpp"
#include "net/server/server.hpp"
#include "pkg_assets/text_read.hpp"
#include "weapons/weapon/inventory.hpp"
#include "world/map.hpp"

#include <glm/geometric.hpp>

#include <algorithm>

namespace net::rounds {
namespace {

constexpr std::uint8_t PERK_CODES = 7;
constexpr std::uint8_t TOP_PERK_LEVEL = 6;

// The least any perk pays for one round of the weapon at the trader; none
// when the trader sells none.
std::optional<double> least_round_price(const game::buy_menu::ShopCatalogue& catalogue,
                                        const weapons::weapon::WeaponLimits& weapon)
{
    const game::buy_menu::ShopItem* item = game::buy_menu::catalogue_item(catalogue, weapon.class_path);
    if (!item || item->ammo_cost <= 0)
        return std::nullopt;
    float factor = 1.0f;
    for (std::uint8_t perk = 0; perk < PERK_CODES; ++perk)
        for (std::uint8_t level = 0; level <= TOP_PERK_LEVEL; ++level)
            factor = std::min(factor, weapons::weapon::inventory::ammo_price_factor(perk, level, item->pickup_class));
    return static_cast<double>(item->ammo_cost) * std::max(factor, 0.0f) / std::max(item->buy_clip_size, 1);
}

// One more round of the weapon, if the cash the ledger lets the player hold
// pays for it at the trader; the ledger is charged.
bool buy_round(const RoundSources& sources, std::uint64_t peer, const weapons::weapon::WeaponLimits& weapon)
{
    if (!sources.ledger || !sources.catalogue)
        return false;
    const std::optional<double> price = least_round_price(*sources.catalogue, weapon);
    if (!price || !(*price > 0.0))
        return false;
    const pawns::PlayerLedger& player =
        sources.ledger->players.try_emplace(peer, pawns::fresh_ledger()).first->second;
    if (!(player.cash >= *price))
        return false;
    pawns::move_cash(*sources.ledger, peer, -*price);
    return true;
}

std::uint32_t ammo_pickups(const carried::CarriedWeapons* carried, std::uint64_t peer)
{
    if (!carried)
        return 0;
    const auto found = carried->ammo_pickups.find(peer);
    return found == carried->ammo_pickups.end() ? 0 : found->second;
}

// How far from the cloud's known point, in served units, what it reaches may be.
float cloud_distance(const CloudSeen& cloud, glm::vec3 point)
{
    return glm::length(point - cloud.at) / world::map::unit_scale - cloud.spread;
}

// A cloud whose heals may still come at `now` and reach `target`.
const CloudSeen* cloud_over(const WeaponRounds& mine, const weapons::weapon::WeaponLimits& weapon, glm::vec3 target,
                            double now)
{
    for (const CloudSeen& cloud : mine.clouds)
        if (now <= cloud.until && cloud_distance(cloud, target) <= weapon.blast_radius + CLOUD_REACH_SLACK)
            return &cloud;
    return nullptr;
}

// The earliest open cloud whose blast the host has not seen and which could
// be the blast's at `at`.
CloudSeen* cloud_without_blast(WeaponRounds& mine, glm::vec3 at, double now)
{
    for (CloudSeen& cloud : mine.clouds)
        if (now <= cloud.until && !cloud.blast_seen && cloud_distance(cloud, at) <= CLOUD_REACH_SLACK)
            return &cloud;
    return nullptr;
}

void open_new_cloud(WeaponRounds& mine, const CloudSeen& cloud)
{
    mine.clouds.push_back(cloud);
    if (mine.clouds.size() > CLOUDS_KEPT)
        mine.clouds.pop_front();
}

// A player who is dead or gone starts its next life with a fresh loadout,
// and what it picked up before is spent; a new map starts every count afresh.
void forget_spent_lives(core::ResMut<RoundBook> book_res, core::Res<NetTravel> travel, links::PlayerLinks players,
                        core::Query<const protocol::NetPawn&> pawns,
                        std::optional<core::Res<carried::CarriedWeapons>> carried)
{
    RoundBook& book = book_res.bypass_change_detection();
    if (book.travel != travel->loaded) {
        book.players.clear();
        book.travel = travel->loaded;
    }
    for (auto [player, slot] : players) {
        const protocol::NetPawn* record = slot.pawn ? pawns.get(*slot.pawn) : nullptr;
        if (!record || !record->pawn.active || record->pawn.dead)
            forget_life(book, player.peer, ammo_pickups(carried ? &**carried : nullptr, player.peer));
    }
}

} // namespace

bool spend_round(RoundCount& count, const weapons::weapon::WeaponLimits& weapon)
{
    WeaponRounds& mine = count.rounds;
    const float round = 1.0f / std::max(weapon.blasts_per_round, 1.0f);
    const float held = weapon.rounds + static_cast<float>(count.pickups) * weapon.pickup_rounds + mine.bought;
    if (mine.spent + round > held + 1e-3f) {
        if (!count.buy_round || !count.buy_round())
            return false;
        mine.bought += 1.0f;
    }
    mine.spent += round;
    return true;
}

std::optional<double> cloud_seconds(const weapons::weapon::WeaponLimits& weapon)
{
    if (!weapon.medic_nade)
        return std::nullopt;
    return static_cast<double>(weapon.medic_nade->seconds) + CLOUD_DELAY;
}

std::optional<std::string_view> count_cloud_heal(RoundCount& count, const weapons::weapon::WeaponLimits& weapon,
                                                 glm::vec3 target, double now)
{
    const std::optional<double> seconds = cloud_seconds(weapon);
    if (!seconds)
        return "rounds";
    if (cloud_over(count.rounds, weapon, target, now))
        return std::nullopt;
    if (!spend_round(count, weapon))
        return "rounds";
    open_new_cloud(count.rounds, {now + *seconds, target, weapon.blast_radius, false});
    return std::nullopt;
}

std::optional<std::string_view> count_new_blast(RoundCount& count, const weapons::weapon::WeaponLimits& weapon,
                                                glm::vec3 at, bool heals, double now)
{
    const std::optional<double> seconds = heals ? cloud_seconds(weapon) : std::nullopt;
    if (seconds)
        if (CloudSeen* cloud = cloud_without_blast(count.rounds, at, now)) {
            *cloud = {cloud->until, at, 0.0f, true};
            return std::nullopt;
        }
    if (!spend_round(count, weapon))
        return "rounds";
    if (seconds)
        open_new_cloud(count.rounds, {now + *seconds, at, 0.0f, true});
    return std::nullopt;
}

RoundCount round_count(RoundBook& book, std::uint64_t peer, const weapons::weapon::WeaponLimits& weapon,
                       const RoundSources& sources)
{
    return RoundCount{book.players[peer][pkg_assets::text::ascii_lower(weapon.item_name)],
                      [sources, peer, &weapon] { return buy_round(sources, peer, weapon); },
                      ammo_pickups(sources.carried, peer) - book.pickups_before[peer]};
}

void forget_life(RoundBook& book, std::uint64_t peer, std::uint32_t pickups_taken)
{
    book.players.erase(peer);
    book.pickups_before[peer] = pickups_taken;
}

void build(core::App& app, const NetMode& mode)
{
    if (!mode.is_host())
        return;
    app.init_resource<RoundBook>();
    app.add_systems(core::PreUpdate, forget_spent_lives);
}

} // namespace net::rounds
