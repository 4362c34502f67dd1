/*
 * Turns heal messages into their effects on the local player, in two independent directions. For a
 * heal given, reward_healer looks up the teammate, works out the pay with heal_reward, adds it to
 * the money and the team pot, and shows a message. For a heal received, receive_heals passes the
 * amount on as a GiveHealth message. Neither changes anyone's health directly.
 */
#include "game/healing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/app.hpp"
#include "game/difficulty.hpp"
#include "game/hud.hpp"
#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"

namespace game::healing {
namespace {

using pkg_assets::text::plain;


// Null when no listed teammate has this peer number. The pointer goes into the list itself, so it
// holds only as long as the list is unchanged.
const combat::Teammate* find_mate(const combat::Teammates& mates, std::uint64_t peer)
{
    for (const combat::Teammate& mate : mates.players)
        if (mate.peer == peer)
            return &mate;
    return nullptr;
}

void reward_healer(core::MessageReader<combat::HealTeammate> heals,
                   std::optional<core::Res<combat::Teammates>> teammates,
                   std::optional<core::Res<perks::Veterancy>> veterancy, std::optional<core::ResMut<dosh::Dosh>> dosh,
                   core::MessageWriter<hud::LocalMessage> messages)
{
    const perks::Veterancy perk = veterancy ? **veterancy : perks::Veterancy{};
    for (const combat::HealTeammate& heal : heals.read()) {
        const combat::Teammate* mate = teammates ? find_mate(**teammates, heal.peer) : nullptr;
        // A heal on someone not in the list earns nothing and shows nothing.
        if (!mate)
            continue;
        const std::int32_t reward = heal_reward(heal.amount, mate->health);
        // Without a Dosh resource nothing is paid, but the message and the event still go out.
        if (dosh) {
            (*dosh)->total += static_cast<float>(reward);
            (*dosh)->team += static_cast<float>(reward);
        }
        messages.write(hud::LocalMessage{"You healed " + mate->name, hud::MessageClass::Critical, 0});
        havenrun::write_event(
            "perk_effect",
            fmt::format("perk={} effect=heal_teammate source={} peer={} name={} heal={} their_health={:.0f} "
                        "reward={} heal_potency={}",
                        perks::perk_label(perk), havenrun::field_value(heal.source), heal.peer, pkg_assets::text::quoted(mate->name), plain(heal.amount),
                        mate->health, reward, plain(heal_potency(perk.perk, perk.level))));
    }
}

void receive_heals(core::MessageReader<HealedByTeammate> heals, core::MessageWriter<combat::GiveHealth> gives)
{
    for (const HealedByTeammate& heal : heals.read()) {
        havenrun::write_event("healed_by_teammate", fmt::format("amount={} healer={} source={}", plain(heal.amount),
                                                                pkg_assets::text::quoted(heal.healer),
                                                                havenrun::field_value(heal.source)));
        gives.write(combat::GiveHealth{"teammate", heal.amount, 100.0f});
    }
}

} // namespace

// Drops the fraction first, then cuts the heal to what was missing. An amount of 50.9 at health 75
// becomes 50, then 25, and pays 25 / 100 x 60 = 15.
std::int32_t heal_reward(float amount, float their_health)
{
    float heal = std::trunc(amount);
    if (heal + their_health > 100.0f)
        heal = std::max(100.0f - their_health, 0.0f);
    return pkg_assets::saturating_cast<std::int32_t>(std::min(heal, 100.0f) / 100.0f * 60.0f);
}

float heal_potency(std::uint8_t perk, std::uint8_t level)
{
    // A perk number without a class has no values to look up.
    if (perks::perk_class(perk).empty())
        return 1.0f;
    return perks::perk_values(perk, level, difficulty::NORMAL).heal_potency;
}

} // namespace game::healing

void game::healing::HealingPlugin::build(core::App& app) const
{
    app.init_resource<combat::Teammates>()
        .add_message<combat::HealTeammate>()
        .add_message<HealedByTeammate>()
        .add_message<combat::GiveHealth>()
        .add_message<hud::LocalMessage>();
    app.add_systems(core::Update, core::systems(reward_healer, receive_heals));
}
