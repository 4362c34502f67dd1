/*
 * Sells armour vests to the local player. For each BuyVest message the system checks whether the
 * shop is open, copies the dosh total into a local value and hands both to the purchase rule. The
 * rule changes armour and money through references, logs the result and returns the sounds to
 * play. The system then sends those sounds on and stores the money if it changed.
 */
#include "player/armour.hpp"

#include <fmt/format.h>

#include "game/buy_menu/prices.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"

namespace player::armour {
namespace {

// The channel is stored as the sound's owner, which keeps the refusal sound (4) and the pickup
// sound (0) apart.
audio::PlaySound interface_sound(const char* name, float volume, float radius, std::uint64_t channel)
{
    audio::PlaySound sound;
    sound.sound = name;
    sound.pos = audio::SoundPos::global();
    sound.owner = channel;
    sound.volume = volume;
    sound.radius = radius;
    sound.slot = audio::SoundSlot::Interface;
    return sound;
}

void refuse(std::string_view reason)
{
    havenrun::write_event("shop_refused", fmt::format("request=vest reason={}", reason));
}

} // namespace

// A missing wave resource does not block the sale, but a missing shop resource counts as closed.
bool shop_time(const game::waves::WaveGame* wave, const game::trader::Shops* shops)
{
    using game::waves::WavePhase;
    if (wave && (wave->phase == WavePhase::Wave || wave->phase == WavePhase::BossWave))
        return false;
    return shops && shops->open;
}

std::vector<audio::PlaySound> buy_one_vest(const VestShop& shop, Armour& armour, float& dosh)
{
    std::vector<audio::PlaySound> sounds;
    if (!shop.open) {
        refuse("not_in_open_shop_time");
        return sounds;
    }
    // Written before the armour check, so a request with a full vest logs the perk price too.
    if (shop.scaling != 1.0f)
        havenrun::write_event("perk_mod", fmt::format("kind=vest_price perk={} scaling={:.2f} full_price={}",
                                                      shop.perk, shop.scaling,
                                                      pkg_assets::text::plain(FULL_VEST_PRICE * shop.scaling)));
    const float before = armour.points;
    // A full purchase stores FULL_ARMOUR itself, so the exact comparison catches it. Armour of
    // 99.5 goes on to be priced.
    if (before == FULL_ARMOUR) {
        refuse("armour_full");
        return sounds;
    }
    // With 40 points and a factor of 1 this is 60 / 100 * 300 = 180 dosh; a factor of 0.5 makes it
    // 90.
    const float cost = ((FULL_ARMOUR - before) / 100.0f) * FULL_VEST_PRICE * shop.scaling;
    if (dosh >= cost) {
        dosh -= cost;
        armour.points = FULL_ARMOUR;
        havenrun::write_event("shop_vest",
                              fmt::format("bought=full cost={:.2f} armour_before={:.2f} armour={:.2f} dosh_left={:.2f}",
                                          cost, before, armour.points, dosh));
    } else if (before > 0.0f) {
        // At a factor of 1 a point costs 3 dosh. With 40 armour and 100 dosh, 33 points are bought
        // for 99, leaving 73 armour and 1 dosh. A factor of 0 makes the full cost 0, so a balance
        // of 0 or more takes the branch above and never divides by zero here.
        const float per_point = shop.scaling * FULL_VEST_PRICE / 100.0f;
        const auto points = pkg_assets::saturating_cast<std::int64_t>(dosh / per_point);
        const auto paid = pkg_assets::saturating_cast<std::int64_t>(per_point * static_cast<float>(points));
        dosh -= static_cast<float>(paid);
        armour.points = before + static_cast<float>(points);
        havenrun::write_event("shop_vest",
                              fmt::format("bought=partial points={} cost={} armour_before={:.2f} armour={:.2f} "
                                          "dosh_left={:.2f}",
                                          points, paid, before, armour.points, dosh));
    } else {
        havenrun::write_event("shop_refused", fmt::format("request=vest reason=dosh score={:.2f} armour=0", dosh));
        sounds.push_back(interface_sound("BH_Trader.TooExpensive", 2.0f, 300.0f, 4));
    }
    // Comparing the points covers full and partial purchases alike, and stays silent when the dosh
    // paid for no whole point.
    if (armour.points > before)
        sounds.push_back(interface_sound("BH_InventorySnd.Vest_Pickup", 255.0f, 120.0f, 0));
    return sounds;
}

void buy_vest(core::MessageReader<BuyVest> requests, core::ResMut<Armour> armour,
              std::optional<core::ResMut<game::dosh::Dosh>> dosh, std::optional<core::Res<game::waves::WaveGame>> wave,
              std::optional<core::Res<game::trader::Shops>> shops, core::MessageWriter<audio::PlaySound> sounds,
              std::optional<core::Res<game::perks::Veterancy>> veterancy)
{
    // Without a perk resource the default perk sets the price. It is read once, as it holds for
    // all requests of this run.
    const game::perks::Veterancy perk = veterancy ? **veterancy : game::perks::Veterancy{};
    VestShop shop;
    shop.scaling = game::buy_menu::perk_price_factor(perk, "vest");
    shop.perk = game::perks::perk_label(perk);
    for ([[maybe_unused]] const BuyVest& request : requests.read()) {
        // The shop can close between two requests of one frame only through
        // other systems, so it is asked once per request as the rule reads.
        shop.open = shop_time(wave ? &**wave : nullptr, shops ? &**shops : nullptr);
        // Without the dosh module the player has no money to spend.
        float money = dosh ? (*dosh)->total : 0.0f;
        for (audio::PlaySound& sound : buy_one_vest(shop, *armour, money))
            sounds.write(std::move(sound));
        // Storing the sum inside the loop lets a second request in the same frame see what the
        // first one left.
        if (dosh && money != (*dosh)->total)
            (*dosh)->total = money;
    }
}

void ArmourPlugin::build(core::App& app) const
{
    // PlaySound is registered here as well because buy_vest writes it. Dosh, waves, shops and
    // perks are optional parameters, so they need no registration here.
    app.init_resource<Armour>().add_message<BuyVest>().add_message<audio::PlaySound>();
    app.add_systems(core::Update, buy_vest);
}

} // namespace player::armour
