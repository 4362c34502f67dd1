// The perk change: modifiers, the carry limit and the drops that bring the
// carried weight back under it.
#include "weapons/weapon/perk_change.hpp"

#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/weapon/perk.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include <cmath>

namespace weapons::weapon::perk {

namespace {

using havenrun::field_value;
using havenrun::write_event;
using pkg_assets::text::plain;

// Stretches a draw to both sides of zero: a fraction of 0.25 becomes -0.5, and 0.5 becomes 0.
float signed_draw(Weapons& weapons)
{
    return draw_fraction(weapons) * 2.0f - 1.0f;
}

// Ten units from the origin in a random direction.
glm::vec3 landing(Weapons& weapons, glm::vec3 position)
{
    // Separate statements fix the order of the draws as x, y, z; as arguments of one parenthesised
    // call their order would be unspecified.
    const float u1 = signed_draw(weapons);
    const float u2 = signed_draw(weapons);
    const float u3 = signed_draw(weapons);
    const glm::vec3 u{u1, u2, u3};
    const float inverse = 1.0f / glm::length(u);
    // Three zero draws give a length of 0 and an infinite inverse, which would turn the position
    // into NaN, so that case lands ten units along x instead.
    if (!std::isfinite(inverse) || !(inverse > 0.0f))
        return position + glm::vec3(10.0f, 0.0f, 0.0f);
    // Scaling by the inverse length makes the distance ten whatever was drawn: (0.3, 0, 0.4) has
    // length 0.5 and inverse 2, so the offset is (6, 0, 8).
    return position + 10.0f * u * inverse;
}

// Tells shed_weight which entries to pass over. Dropping a weapon without weight would not lower
// the total, and one already being dropped must not be dropped twice.
bool skipped(const WeaponDef& weapon, const drop::WeaponDrops& drops)
{
    return weapon.removed || weapon.never_throw || weapon.weight <= 0.0f ||
           drop::is_dropping(drops, weapon.class_path);
}

// Drops weapons in list order until the running weight is within the limit.
std::vector<std::string> shed_weight(Weapons& weapons, float weight, float limit, PerkPass& pass)
{
    std::vector<std::string> dropped;
    // Without an origin there is nowhere to drop from, so the player stays over the limit and the
    // list comes back empty.
    if (!pass.origin)
        return dropped;
    float running = weight;
    const std::size_t count = weapons.weapons.size();
    for (std::size_t i = 0; i < count && running > limit; ++i) {
        if (skipped(weapons.weapons[i], pass.drops))
            continue;
        // A dropped pair still counts its single as carried. A pair of weight 8 with a single of
        // weight 4 lowers the running weight by only 4.
        const auto dual = single_of_dual(weapons.weapons[i].class_path);
        const float kept = dual ? dual->single_weight : 0.0f;
        const glm::vec3 at = landing(weapons, pass.origin->position);
        // A drop that fails leaves the running weight as it was, and the loop tries the next
        // weapon. After a successful one the entry is read again at the same index, so the drop
        // must not shift the list.
        if (!drop::drop_weapon(weapons.weapons, i, pass.drops, pass.out, drop::DropReason::Perk, *pass.origin, true,
                               at))
            continue;
        dropped.push_back(weapons.weapons[i].class_path);
        running -= weapons.weapons[i].weight - kept;
    }
    return dropped;
}

} // namespace

bool change_perk(Weapons& weapons, std::uint8_t perk, std::uint8_t level, PerkPass pass)
{
    if (perk == weapons.perk && level == weapons.perk_level)
        return false;
    // Storing the pair is what makes the comparison in sync_perk come out equal on its next run,
    // so one change is applied once.
    weapons.perk = perk;
    weapons.perk_level = level;
    const std::string label = game::perks::perk_label(perk, level);
    for (WeaponDef& weapon : weapons.weapons) {
        if (weapon.removed)
            continue;
        // Refill is false, so a perk with larger capacities adds no rounds here; counts above a
        // smaller maximum are cut.
        const std::vector<std::string> texts = perk_ammo_capacity(weapon, perk, level, false);
        if (!texts.empty())
            write_event("perk_mod", fmt::format("kind=weapon perk={} weapon={} reason=perk_changed {}", label,
                                                field_value(weapon.class_path), fmt::join(texts, " ")));
    }
    const float limit = inventory::max_carry_weight(perk, level);
    const float weight = inventory::carried_weight(weapons);
    if (weight > limit) {
        const std::vector<std::string> dropped = shed_weight(weapons, weight, limit, pass);
        write_event("perk_drop", fmt::format("dropping={} weight={} max_carry_weight={}",
                                             quoted_list(dropped), plain(weight), plain(limit)));
    }
    if (pass.effects) {
        pass.effects->weight_speed = inventory::weight_speed(weight, limit);
        pass.effects->perk_speed = ground_speed_mult(perk, level, pass.difficulty);
    }
    if (pass.shop)
        pass.shop->max_weight = limit;
    write_event("perk_weapons",
                fmt::format("perk={} max_carry_weight={} weight={}", label, plain(limit), plain(weight)));
    return true;
}

void sync_perk(std::optional<core::ResMut<Weapons>> weapons, std::optional<core::Res<game::perks::Veterancy>> veterancy,
               std::optional<core::ResMut<WeaponEffects>> effects,
               std::optional<core::ResMut<game::buy_menu::ShopInventory>> shop, core::ResMut<drop::WeaponDrops> drops,
               core::MessageWriter<drop::DropItem> items, drop::CameraQuery cameras)
{
    if (!weapons || !veterancy)
        return;
    const game::perks::Veterancy& now = **veterancy;
    // The same test as in change_perk, made early so that an unchanged perk costs neither the
    // camera lookup nor the pass.
    if (now.perk == (*weapons)->perk && now.level == (*weapons)->perk_level)
        return;
    // PerkPass keeps references to both of these locals, so they must outlive the call. The drops
    // gather here and are sent once the change is complete.
    std::vector<drop::DropItem> out;
    const std::optional<drop::DropOrigin> origin = drop::drop_origin(cameras);
    change_perk(**weapons, now.perk, now.level,
                PerkPass{*drops, out, origin, effects ? &**effects : nullptr, shop ? &**shop : nullptr,
                         game::difficulty::difficulty_level()});
    for (drop::DropItem& item : out)
        items.write(std::move(item));
}

} // namespace weapons::weapon::perk
