// The classic buy menu's rows: the fixed inventory column of eleven slots and
// the items for sale under the perk filter, priced by the shop's rules.
#include "game/classic_menu/classic_menu.hpp"

#include <fmt/format.h>

#include "game/buy_menu/prices.hpp"
#include <pkg_assets/text_read.hpp>

namespace game::classic_menu {
namespace {

using buy_menu::whole;

bool same_class(std::string_view a, std::string_view b) { return pkg_assets::text::equals_ignoring_ascii_case(a, b); }

// The pointer difference is an index only because catalogue_item points into catalogue.items.
// Slots keep this index, so it holds for as long as the items are not reordered.
std::optional<std::size_t> catalogue_index(const buy_menu::ShopCatalogue& catalogue, std::string_view class_name)
{
    const buy_menu::ShopItem* item = buy_menu::catalogue_item(catalogue, class_name);
    if (!item)
        return std::nullopt;
    return static_cast<std::size_t>(item - catalogue.items.data());
}

// Catalogue data gives the name, perk and full price; the carried row gives the sale value and
// rounds. Melee items and rows without ammo leave ammo, unit_price and fill_cost at their
// defaults.
InvSlot item_slot(const buy_menu::ShopItem& item, std::size_t index, const buy_menu::ShopRow& carried)
{
    InvSlot slot;
    slot.kind = SlotKind::Item;
    slot.item = index;
    slot.name = item.short_name;
    slot.class_path = carried.class_path;
    slot.perk = item.perk_index;
    slot.sell_value = carried.sell_value;
    slot.sellable = carried.sellable;
    slot.no_ammo = item.melee;
    slot.full_price = item.cost;
    if (!item.melee && carried.has_ammo) {
        const std::uint32_t now = buy_menu::current_rounds(carried);
        slot.ammo = Ammo{now, carried.ammo_max};
        const buy_menu::AmmoPrices prices = buy_menu::ammo_prices(item, now, carried.ammo_max, carried.clip_size,
                                                              carried.ammo_price_factor, carried.mag_factor);
        slot.unit_price = static_cast<float>(prices.clip);
        slot.fill_cost = prices.fill;
    }
    return slot;
}

// A plain cast would turn -1 into 4294967295 rounds.
std::uint32_t count_of(std::int32_t value) { return value < 0 ? 0u : static_cast<std::uint32_t>(value); }

// Starts as a copy of the weapon's slot, so the class path, item index and perk still name the
// weapon. It cannot be sold apart from that weapon, hence sellable is cleared.
InvSlot secondary_slot(const InvSlot& base, const buy_menu::ShopItem& item, const buy_menu::ShopRow& carried)
{
    InvSlot slot = base;
    slot.name = !item.secondary_ammo_name.empty() ? item.secondary_ammo_name
                                                   : fmt::format("{} grenades", item.short_name);
    slot.secondary = true;
    const std::uint32_t now = count_of(carried.second_count), most = count_of(carried.second_max);
    slot.ammo = Ammo{now, most};
    slot.unit_price = static_cast<float>(item.ammo_cost) * carried.ammo_price_factor;
    // The counts are unsigned, so the comparison keeps a count above the maximum from wrapping.
    // With 3 of 5 rounds, an ammo cost of 10 and a factor of 0.5, the unit price is 5 and the fill
    // costs 10.
    slot.fill_cost = whole(static_cast<float>(most > now ? most - now : 0) * slot.unit_price);
    slot.sellable = false;
    return slot;
}

// The price is that of a full vest of 100 points, and a point costs a hundredth of it. At a
// scaling of 0.5 the vest costs 150 and a point 1.5, so filling up from 40 points costs 90.
// class_path stays unset, which is how fill_caption and shop_item_text recognise the vest.
InvSlot armour_slot(const perks::Veterancy& vet, float armour)
{
    const float scaling = buy_menu::price_scaling(vet.perk, vet.level, "vest");
    const std::int32_t price = whole(scaling * 300.0f);
    const float point = static_cast<float>(price) / 100.0f;
    InvSlot slot;
    slot.kind = SlotKind::Vest;
    slot.name = "Combat armour";
    slot.perk = 0;
    const std::int32_t points = whole(armour);
    slot.ammo = Ammo{points < 0 ? 0u : static_cast<std::uint32_t>(points), 100};
    slot.unit_price = point;
    slot.fill_cost = whole((100.0f - armour) * point);
    slot.full_price = price;
    return slot;
}

// Weapons fill the first slots in inventory order, and those beyond WEAPON_SLOTS are dropped.
// Knife, grenade and second ammo are held back until the loop ends because they have fixed slots.
// Expects rows.slots to be sized already.
void fill_slots(ClassicRows& rows, const buy_menu::ShopCatalogue& catalogue, const buy_menu::ShopInventory& inventory)
{
    std::optional<InvSlot> second, knife, grenade;
    std::size_t weapons = 0;
    for (const buy_menu::ShopRow& carried : inventory.rows) {
        if (same_class(carried.class_path, "BHMod.Syringe") || same_class(carried.class_path, "BHMod.Welder"))
            continue;
        if (buy_menu::hidden_by_dual(inventory, carried.class_path) || catalogue.items.empty())
            continue;
        const std::optional<std::size_t> index = catalogue_index(catalogue, carried.class_path);
        if (!index)
            continue;
        const buy_menu::ShopItem& item = catalogue.items[*index];
        InvSlot slot = item_slot(item, *index, carried);
        if (same_class(carried.class_path, "BHMod.Frag")) {
            grenade = std::move(slot);
            continue;
        }
        if (same_class(carried.class_path, "BHMod.Knife")) {
            knife = std::move(slot);
            continue;
        }
        // Must come before the move below, which empties slot. It also runs for a weapon that
        // finds no free slot, and with several such weapons the last one wins.
        if (carried.has_second_ammo)
            second = secondary_slot(slot, item, carried);
        if (weapons < WEAPON_SLOTS)
            rows.slots[weapons++] = std::move(slot);
    }
    // Second ammo and the knife share one slot, so the knife shows only when no listed weapon has
    // second ammo.
    if (second)
        rows.slots[SECOND_SLOT] = std::move(*second);
    else if (knife)
        rows.slots[SECOND_SLOT] = std::move(*knife);
    if (grenade)
        rows.slots[GRENADE_SLOT] = std::move(*grenade);
}

} // namespace

// The result keeps pointers to catalogue, inventory and vet, so all three must outlive it;
// affordable and find_sale_row read through them.
ClassicRows build_rows(const buy_menu::ShopCatalogue& catalogue, const buy_menu::ShopInventory& inventory,
                       float money, float armour, const perks::Veterancy& vet, std::uint64_t filter)
{
    ClassicRows rows;
    rows.slots.resize(SLOT_COUNT);
    rows.catalogue = &catalogue;
    rows.inventory = &inventory;
    rows.vet = &vet;
    rows.money = money;
    rows.armour = armour;
    fill_slots(rows, catalogue, inventory);
    rows.slots[ARMOUR_SLOT] = armour_slot(vet, armour);
    // A filter past the last list leaves the sale rows empty. Items for which shop_offer returns
    // nothing are left out, so a sale row's position is not its position in the list.
    if (filter < catalogue.lists.size()) {
        const buy_menu::PerkChoice perk{vet.perk, vet.level};
        for (const std::size_t index : catalogue.lists[filter].items)
            if (const std::optional<buy_menu::ShopOffer> offer =
                    buy_menu::shop_offer(index, catalogue, inventory, perk))
                rows.sale.push_back({offer->item, offer->price, offer->weight});
    }
    return rows;
}

std::optional<std::size_t> find_sale_row(const ClassicRows& rows, std::string_view class_name)
{
    for (std::size_t r = 0; r < rows.sale.size(); ++r)
        if (same_class(rows.catalogue->items[rows.sale[r].item].class_path, class_name))
            return r;
    return std::nullopt;
}

// Anything with a class path shows the bare cost. The rest is the vest: 0 points reads "Buy", 100
// reads "Purchased", and 40 points at full price reads "Repair : £ 180".
std::string fill_caption(const InvSlot& slot)
{
    if (slot.class_path)
        return fmt::format("£ {}", slot.fill_cost);
    if (slot.ammo && slot.ammo->current == 0)
        return fmt::format("Buy : £ {}", slot.fill_cost);
    if (slot.ammo && slot.ammo->current >= slot.ammo->maximum)
        return "Purchased";
    return fmt::format("Repair : £ {}", slot.fill_cost);
}

// Both limits are inclusive: exactly enough money will do, and a weight of 3 still fits on 12 with
// a maximum of 15.
bool affordable(const ClassicRows& rows, const SaleRow& row)
{
    return rows.money >= static_cast<float>(row.price) &&
           rows.inventory->max_weight >= rows.inventory->weight + row.weight;
}

// Returns positions in rows.slots, ascending, so gaps between filled slots are skipped without
// renumbering.
std::vector<std::size_t> filled_slots(const ClassicRows& rows)
{
    std::vector<std::size_t> filled;
    for (std::size_t i = 0; i < rows.slots.size(); ++i)
        if (rows.slots[i].kind != SlotKind::Empty)
            filled.push_back(i);
    return filled;
}

namespace {
// Strips repeated prefixes too, so "BHMod.BHMod.Frag" becomes "Frag". Unlike same_class, the match
// is case-sensitive.
std::string without_package(std::string_view name)
{
    while (name.starts_with("BHMod."))
        name.remove_prefix(6);
    return std::string(name);
}
} // namespace

std::string shop_item_text(const ClassicSelection& selection, const ClassicRows& rows)
{
    switch (selection.kind) {
    case ClassicSelection::Kind::None: return "none";
    case ClassicSelection::Kind::Sale: return "sale:" + without_package(selection.class_path);
    case ClassicSelection::Kind::Inventory: break;
    }
    // The selection may outlast the rows it was made on, so a slot out of range or now empty reads
    // like "inv:3:empty" instead of being indexed.
    const std::size_t i = selection.slot;
    if (i >= rows.slots.size() || rows.slots[i].kind == SlotKind::Empty)
        return fmt::format("inv:{}:empty", i);
    const InvSlot& slot = rows.slots[i];
    return fmt::format("inv:{}:{}", i, slot.class_path ? without_package(*slot.class_path) : std::string("vest"));
}

} // namespace game::classic_menu
