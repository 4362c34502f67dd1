#pragma once
// Armour vests: the local player's armour and buying it at an open trader.
#include <vector>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "game/dosh.hpp"
#include "game/perks.hpp"
#include "game/trader.hpp"
#include "game/waves.hpp"

namespace player::armour {

inline constexpr float FULL_ARMOUR = 100.0f;
inline constexpr float FULL_VEST_PRICE = 300.0f; // dosh for 100 missing points before the perk discount

// The local player's armour points (0 to 100, 100 is a full vest), and the
// lower mark the damage rules' absorption keeps at or below them.
struct Armour {
    float points = 0.0f;
    float lower_mark = 0.0f;
};

// A request of the buy menus to buy armour.
struct BuyVest {};

// What one request may use: whether the shop sells now, the perk's price
// factor and its label.
struct VestShop {
    bool open = false;     // an open trader shop outside a wave
    float scaling = 1.0f;  // the perk's price factor
    std::string perk;      // the perk label for the log
};

// One request: a full vest when the money reaches, else as many points as it
// pays for (only over some armour already worn). Logs the outcome; returns the
// sounds to play.
std::vector<audio::PlaySound> buy_one_vest(const VestShop& shop, Armour& armour, float& dosh);

// Whether the trader sells now: a shop is open and no wave runs.
bool shop_time(const game::waves::WaveGame* wave, const game::trader::Shops* shops);

void buy_vest(core::MessageReader<BuyVest> requests, core::ResMut<Armour> armour,
              std::optional<core::ResMut<game::dosh::Dosh>> dosh, std::optional<core::Res<game::waves::WaveGame>> wave,
              std::optional<core::Res<game::trader::Shops>> shops, core::MessageWriter<audio::PlaySound> sounds,
              std::optional<core::Res<game::perks::Veterancy>> veterancy);

struct ArmourPlugin {
    void build(core::App& app) const;
};

} // namespace player::armour
